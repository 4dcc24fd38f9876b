// The program as a user starts it: its command-line options, one instance per user
// (per home) through the lock, and what start-up asks of the sound server. Each case
// runs the built program in a home of its own, headless, and stops it by its pid.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/StatisticManager.h"
#include "platform/instance.h"
#include "platform/runloop.h"
#include "tests/support/program_run.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using testprogram::Program;

namespace {

size_t logFiles(const fs::path& home) {
  size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it(home / "Documents" / "Log", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

fs::path freshHome(const std::string& name) {
  const fs::path home = testenv::home() / name;
  fs::remove_all(home);
  fs::create_directories(home);
  return home;
}

}  // namespace

TEST(ProgramOptions, HelpVersionAndUnknownOptionsStartNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* out;  // in standard output
    const char* err;  // in standard error
  };
  const std::string version = "orvane " + StatisticManager::appVersion() + "\n";
  const Case cases[] = {
      {"help", {"--help"}, 0, "Usage: orvane", ""},
      {"help after headless", {"--headless", "--help"}, 0, "Usage: orvane", ""},
      {"version", {"--version"}, 0, version.c_str(), ""},
      {"unknown option", {"--frobnicate"}, 2, "", "Usage: orvane"},
      {"unknown after a known one", {"--version", "-x"}, 2, "", "unknown option '-x'"},
      {"a bare word", {"hello"}, 2, "", "Usage: orvane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path home = freshHome("options");
    Program run(home, c.args);
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.exitCode(), c.code);
    EXPECT_NE(run.out().find(c.out), std::string::npos) << run.out();
    EXPECT_NE(run.err().find(c.err), std::string::npos) << run.err();
    if (c.code == 2) {
      EXPECT_EQ(run.out(), "");
    }
    // Nothing started: no log, no lock, no settings.
    EXPECT_FALSE(fs::exists(home / "Documents")) << c.name;
    EXPECT_FALSE(fs::exists(home / "config")) << c.name;
    for (const auto& e : fs::directory_iterator(home))
      EXPECT_EQ(e.path().filename().string().rfind("std", 0), 0u) << e.path();
  }
}

TEST(ProgramInstance, ASecondStartHandsOverAndExitsAndTheFirstShowsItsHomeWindow) {
  const fs::path home = freshHome("single");
  Program first(home);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.logHas("start-up done")) << first.log();
  // Start-up asked the sound server's backend, not the model, for the microphone (the
  // answer comes once the server has been asked, off the start road).
  EXPECT_TRUE(first.logHas("Microphone access denied")) << first.log();
  EXPECT_EQ(first.log().find("Microphone access granted"), std::string::npos);

  Program second(home);
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.exitCode(), 0) << second.out() << second.err();
  EXPECT_NE(second.out().find("Orvane is already running"), std::string::npos) << second.out();
  EXPECT_EQ(second.out().find("start-up"), std::string::npos) << "the second start ran start-up";
  EXPECT_TRUE(first.logHas("reopen: another start handed over")) << first.log();
  EXPECT_EQ(logFiles(home), 1u);

  // Another home is another instance: it starts in full beside the first.
  Program elsewhere(freshHome("single-other"));
  EXPECT_TRUE(elsewhere.logHas("start-up done")) << elsewhere.log();
  EXPECT_EQ(elsewhere.stop(), 0);

  EXPECT_EQ(first.stop(), 0);
  // The lock went with the first: the next start is a first one again.
  Program again(home);
  EXPECT_TRUE(again.logHas("start-up done", 2)) << again.log();
  EXPECT_EQ(again.log().find("already running"), std::string::npos);
  EXPECT_EQ(again.stop(), 0);
}

TEST(ProgramInstance, TheLockHolderGetsTheReopenOfARealSecondProcess) {
  // This process holds the lock of its own home, as the first instance would.
  int reopens = 0;
  ASSERT_EQ(platform::instance::claimLock([&] { ++reopens; }), platform::instance::Claim::first);
  const fs::path socket = platform::instance::lockFolder() / (platform::instance::identity() + ".sock");
  ASSERT_TRUE(fs::is_socket(socket));
  EXPECT_EQ(fs::status(socket).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  Program second(testenv::home());
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.exitCode(), 0) << second.out() << second.err();
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return reopens == 1; }, 5.0));

  // A request that is not "reopen" is dropped and changes nothing.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::write(fd, "quit\n", 5), 5);
  char answer[8] = {};
  EXPECT_EQ(::read(fd, answer, sizeof answer), 0);  // closed without an answer
  ::close(fd);

  // Another user's process is refused.
  const pid_t stranger = ::fork();
  if (stranger == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // The socket is 0600: another user cannot even connect.
    ::_exit(::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 1 : 0);
  }
  int status = 0;
  ::waitpid(stranger, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) != 3) {
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  platform::RunLoop::main().runUntilIdle();
  EXPECT_EQ(reopens, 1);

  platform::instance::releaseLock();
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_FALSE(fs::exists(platform::instance::lockFolder() / (platform::instance::identity() + ".lock")));
}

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
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One run of the program: its home, its standard output and error in files there.
class Program {
 public:
  explicit Program(fs::path home, std::vector<std::string> args = {"--headless"}) : home_(std::move(home)) {
    fs::create_directories(home_);
    std::vector<std::string> env{"ORVANE_HOME=" + home_.string(), "HOME=" + home_.string(), "PATH=/usr/bin:/bin",
                                 // No sound server: the microphone permission must say so.
                                 "PULSE_SERVER=unix:" + (home_ / "no-pulse").string()};
    for (const char* name : {"ORVANE_RESOURCES", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "XDG_RUNTIME_DIR"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = ORVANE_PROGRAM;
    std::vector<char*> argv{program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int n = runs_++;
    out_ = home_ / ("stdout-" + std::to_string(n) + ".txt");
    err_ = home_ / ("stderr-" + std::to_string(n) + ".txt");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, program.c_str(), &files, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  ~Program() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  // Standard output and every log file of the home.
  std::string log() const {
    std::string all = slurp(out_);
    std::error_code ec;
    for (fs::directory_iterator it(home_ / "Documents" / "Log", ec), end; !ec && it != end; it.increment(ec))
      all += slurp(it->path());
    return all;
  }
  std::string out() const { return slurp(out_); }
  std::string err() const { return slurp(err_); }
  // Waits until the home's log holds `text` `times` times (runs of one home share it).
  bool logHas(const std::string& text, size_t times = 1, double seconds = 10) const {
    auto count = [&] {
      const std::string all = log();
      size_t n = 0;
      for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
      return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (count() < times && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return count() >= times;
  }
  // The exit code, or -1 when it did not exit within `seconds` (then it is killed).
  int exitCode(double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done != pid_) return -1;
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int stop() {
    ::kill(pid_, SIGTERM);
    return exitCode(5);
  }
  const fs::path& home() const { return home_; }

 private:
  fs::path home_, out_, err_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  static inline int runs_ = 0;
};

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
  // Start-up asked the sound server's backend, not the model, for the microphone.
  EXPECT_NE(first.log().find("Microphone access denied"), std::string::npos) << first.log();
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
}

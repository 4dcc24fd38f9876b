#include "foundation/MMCrash.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <stdexcept>
#include <thread>

#include "foundation/MMCrashFileTool.h"
#include "platform/paths.h"
#include "tests/support/resets/foundation.h"
#include "tests/support/test_env.h"

// An exception type with a plain name for the report.
struct A : std::runtime_error {
  A() : std::runtime_error("B") {}
};

namespace {

namespace fs = std::filesystem;

fs::path crashFolder() { return testenv::home() / "Documents" / "Crash"; }

std::vector<fs::path> reports(const std::string& prefix) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(crashFolder(), ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path());
  return found;
}

std::string readAll(const fs::path& p) {
  std::string s;
  platform::AppPaths::readFile(p, s);
  return s;
}

// Runs `body` in a child process and returns its wait status.
template <class F>
int inChild(F body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The dying child's own messages (runtime, sanitizers) are not the test's output.
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDERR_FILENO);
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

const char* gMarker = nullptr;

// An earlier SIGABRT handler: notes whether the report exists and the signals are
// back at their defaults when it runs.
void earlierAbortHandler(int sig) {
  struct sigaction segv {};
  sigaction(SIGSEGV, nullptr, &segv);
  bool reset = !(segv.sa_flags & SA_SIGINFO) && segv.sa_handler == SIG_DFL;
  bool reported = false;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(crashFolder(), ec))
    reported |= e.path().filename().string().rfind("Crash(Signal) ", 0) == 0 && e.path().extension() == ".log";
  int fd = open(gMarker, O_WRONLY | O_APPEND | O_CREAT, 0600);
  const char* line = reported && reset ? "called after report and reset\n" : "called too early\n";
  (void)!write(fd, line, strlen(line));
  close(fd);
}

class CrashCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::foundation);
    fs::remove_all(crashFolder());
  }
};

TEST_F(CrashCapture, SignalReportThenEarlierHandlerThenDefaultAction) {
  auto marker = testenv::home() / "abort-marker";
  fs::remove(marker);
  std::string markerPath = marker.string();
  int status = inChild([&] {
    gMarker = markerPath.c_str();
    signal(SIGABRT, earlierAbortHandler);
    MMCrash::registerHandler();
    MMCrash::registerHandler();
    raise(SIGABRT);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_EQ(readAll(marker), "called after report and reset\n");

  auto files = reports("Crash(Signal) ");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                               std::regex(R"(Crash\(Signal\) \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.log)")));
  auto text = readAll(files[0]);
  EXPECT_EQ(text.rfind("Signal Exception:\nSignal SIGABRT was raised.\nCall Stack:\n", 0), 0u) << text;
  EXPECT_NE(text.find("threadInfo:\n{number = "), std::string::npos) << text;
}

TEST_F(CrashCapture, SegmentationViolationIsReported) {
  int status = inChild([] {
    MMCrash::registerHandler();
    raise(SIGSEGV);
  });
  // Plainly killed by the signal, or ended by a sanitizer's own handler chained after
  // ours (an exit, or an abort when the sanitizer aborts on error).
  EXPECT_TRUE((WIFSIGNALED(status) && (WTERMSIG(status) == SIGSEGV || WTERMSIG(status) == SIGABRT)) ||
              (WIFEXITED(status) && WEXITSTATUS(status) != 0))
      << status;
  auto files = reports("Crash(Signal) ");
  ASSERT_EQ(files.size(), 1u);
  auto text = readAll(files[0]);
  auto secondLine = text.substr(text.find('\n') + 1);
  EXPECT_EQ(secondLine.rfind("Signal SIGSEGV was raised.\n", 0), 0u) << text;
}

TEST_F(CrashCapture, BrokenPipeIsNotACrash) {
  int status = inChild([] {
    MMCrash::registerHandler();
    int fds[2];
    if (pipe(fds) != 0) _exit(3);
    close(fds[0]);
    bool failed = write(fds[1], "x", 1) < 0 && errno == EPIPE;
    _exit(failed ? 0 : 4);
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(reports("Crash").empty());
}

TEST_F(CrashCapture, UncaughtExceptionIsReported) {
  int status = inChild([] {
    MMCrash::registerHandler();
    // Nothing catches it.
    std::thread([] { throw A(); }).join();
  });
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  auto files = reports("Crash(Uncaught) ");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(reports("Crash(Signal)").empty());
  auto text = readAll(files[0]);
  EXPECT_EQ(text.rfind("========uncaughtException异常错误报告========\nname:A\nreason:\nB\ncallStackSymbols:\n", 0), 0u)
      << text;
  EXPECT_GT(text.size(), 120u);
}

TEST_F(CrashCapture, SavingReportsDirectly) {
  EXPECT_EQ(MMCrash::crashDirectory(), crashFolder().string());
  ASSERT_TRUE(fs::is_directory(crashFolder()));
  MMCrashFileTool::saveCrashLog("", "Crash(Signal)");
  EXPECT_TRUE(reports("").empty());
  MMCrashFileTool::saveCrashLog("report", "");
  auto files = reports("Crash ");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(Crash \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.log)")));
  EXPECT_EQ(readAll(files[0]), "report");

  fs::remove_all(crashFolder());
  MMCrashFileTool::saveCrashLog("report", "X");
  EXPECT_FALSE(fs::exists(crashFolder()));
}

TEST_F(CrashCapture, TheReportsTemporaryFileIsNeverALinkSomeoneLeft) {
  ASSERT_TRUE(fs::is_directory(MMCrash::crashDirectory()));
  MMCrashFileTool::prepareForSignals();
  // Links under the names of this second and the next two, to a file of someone else.
  const fs::path victim = testenv::home() / "victim.txt";
  std::ofstream(victim) << "";
  const std::time_t now = std::time(nullptr);
  for (int i = 0; i < 3; ++i) {
    std::time_t t = now + i;
    std::tm tm{};
    localtime_r(&t, &tm);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
    fs::create_symlink(victim, crashFolder() / (std::string("Linked ") + date + ".log.tmp"));
  }
  MMCrashFileTool::SafeReport report;
  ASSERT_TRUE(MMCrashFileTool::openReport("Linked", report));
  MMCrashFileTool::write(report, "crash text");
  MMCrashFileTool::finish(report);
  EXPECT_EQ(fs::file_size(victim), 0u);
  EXPECT_EQ(readAll(report.finalPath), "crash text");
  EXPECT_FALSE(fs::is_symlink(report.finalPath));
}

}  // namespace

// Outside input that must lose nothing and never reach undefined behaviour: numbers
// from files and servers, a defaults file that is broken or edited while we run,
// stale temporary files, folder and file modes, bad settings, the log file, and the
// signal state of launched programs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/log.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/runloop.h"
#include "platform/settings.h"
#include "platform/ui/workspace.h"
#include "platform/user_defaults.h"
#include "tests/support/test_env.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

void writeRaw(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// A process id that no process has: a child that has already been waited for.
pid_t deadPid() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

}  // namespace

TEST(CheckedNumbers, EveryOutsideNumberConvertsOrAnswersNothing) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const double kInf = std::numeric_limits<double>::infinity();
  struct DoubleCase {
    double in;
    std::optional<int64_t> want;
  };
  const DoubleCase doubles[] = {
      {1e300, std::nullopt}, {-1e300, std::nullopt}, {kInf, std::nullopt}, {std::nan(""), std::nullopt},
      {9223372036854775808.0, std::nullopt},  // 2^63: one past the largest
      {-9223372036854775808.0, kMin},         // -2^63 fits exactly
      {2.9, 2}, {-2.9, -2}, {0.0, 0},
  };
  for (const auto& c : doubles) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(checkedInt64(c.in), c.want);
  }

  struct TextCase {
    const char* in;
    int base;
    std::optional<int64_t> want;
  };
  const TextCase texts[] = {
      {"42", 10, 42},
      {" -7 ", 10, -7},
      {"9223372036854775807", 10, kMax},
      {"9223372036854775808", 10, std::nullopt},
      {"-9223372036854775808", 10, kMin},
      {"99999999999999999999999", 10, std::nullopt},
      {"0x248A", 0, 0x248A},
      {"248A", 16, 0x248A},
      {"12abc", 10, std::nullopt},
      {"1e5", 10, std::nullopt},
      {"", 10, std::nullopt},
      {"-", 10, std::nullopt},
      {"--1", 10, std::nullopt},
  };
  for (const auto& c : texts) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(checkedInt64(std::string_view(c.in), c.base), c.want);
  }

  EXPECT_EQ(checkedInt64(json(18446744073709551615ull)), -1);  // the unsigned bit pattern, as asInt64
  EXPECT_EQ(checkedInt64(json(1e300)), std::nullopt);
  EXPECT_EQ(checkedInt64(json("5")), std::nullopt);  // texts are read by the text form only
}

class OutsideInput : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetPlatform();
    testenv::clearLog();
  }
  UserDefaults& d = UserDefaults::standard();
};

TEST_F(OutsideInput, UnreadableDefaultsAreMovedAsideNotOverwritten) {
  const std::string broken = R"({"languageKey": "de", "volume": 3,})";  // one stray comma
  writeRaw(d.path(), broken);
  d.resetForTesting();
  EXPECT_EQ(d.stringForKey("languageKey"), "");  // starts empty
  d.setString("new", "1");

  std::string aside;
  for (const auto& name : namesIn(d.path().parent_path()))
    if (name.rfind("defaults.json.unreadable-", 0) == 0) aside = name;
  ASSERT_FALSE(aside.empty()) << "the broken file is kept";
  std::string kept;
  ASSERT_TRUE(AppPaths::readFile(d.path().parent_path() / aside, kept));
  EXPECT_EQ(kept, broken);
  EXPECT_TRUE(testenv::logContains(aside)) << "the log says where it went";
  d.resetForTesting();
  EXPECT_EQ(d.stringForKey("new"), "1");
}

TEST_F(OutsideInput, AnEditMadeWhileRunningIsReadBeforeTheNextWrite) {
  d.setString("mine", "a");
  // The user edits the file by hand (a new file, as editors write it).
  ASSERT_TRUE(AppPaths::writeFileAtomically(d.path(), R"({"mine": "a", "edited": "by hand"})"));
  d.setString("later", "b");
  d.resetForTesting();
  EXPECT_EQ(d.stringForKey("edited"), "by hand");
  EXPECT_EQ(d.stringForKey("later"), "b");
  EXPECT_EQ(d.stringForKey("mine"), "a");
}

TEST_F(OutsideInput, StaleTemporaryFilesGoAtStartAndLiveOnesStay) {
  d.setString("x", "1");
  const fs::path dir = d.path().parent_path();
  const std::string stale = "defaults.json.tmp" + std::to_string(deadPid()) + "-17";
  const std::string ours = "defaults.json.tmp" + std::to_string(::getpid()) + "-18";  // a write in flight
  const std::string other = "orvane.json.tmp" + std::to_string(deadPid()) + "-19";    // not the defaults'
  for (const auto& n : {stale, ours, other}) writeRaw(dir / n, "{");
  d.resetForTesting();
  EXPECT_EQ(d.stringForKey("x"), "1");
  auto names = namesIn(dir);
  EXPECT_EQ(std::count(names.begin(), names.end(), stale), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), ours), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), other), 1);
}

TEST_F(OutsideInput, HugeNumbersInTheDefaultsReadAsZero) {
  // Written by hand: nothing of ours stores these.
  writeRaw(d.path(), R"({"f": 1e300, "neg": -1e300, "t": "99999999999999999999", "ok": 12.7, "okt": "-3"})");
  d.resetForTesting();
  EXPECT_EQ(d.integerForKey("f"), 0);
  EXPECT_EQ(d.integerForKey("neg"), 0);
  EXPECT_EQ(d.integerForKey("t"), 0);
  EXPECT_EQ(d.integerForKey("ok"), 12);
  EXPECT_EQ(d.integerForKey("okt"), -3);
}

TEST_F(OutsideInput, NewFoldersAreTheUsersAloneAllTheWayDown) {
  const fs::path deep = testenv::home() / "modes" / "a" / "b";
  ASSERT_TRUE(AppPaths::ensureDirectory(deep));
  for (fs::path p = deep; p != testenv::home(); p = p.parent_path()) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  EXPECT_FALSE(AppPaths::ensureDirectory("relative/folder")) << "no home: nothing lands in the working folder";
  EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(OutsideInput, WithoutHomeThePasswordDatabaseHomeIsUsedNeverTmp) {
  const char* saved[] = {"ORVANE_HOME", "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
  std::vector<std::optional<std::string>> values;
  for (const char* n : saved) {
    const char* v = std::getenv(n);
    values.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    ::unsetenv(n);
  }
  const fs::path home = AppPaths::home();
  const fs::path config = AppPaths::configDir();
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i]) ::setenv(saved[i], values[i]->c_str(), 1);
  // This machine's user has a home in the password database: that is used.
  ASSERT_FALSE(home.empty());
  EXPECT_NE(home.string().rfind("/tmp", 0), 0u) << home;
  EXPECT_TRUE(home.is_absolute());
  EXPECT_TRUE(config.is_absolute());
  EXPECT_FALSE(AppPaths::homeProblem());
}

TEST_F(OutsideInput, AnUnusableResourcesFolderIsNamedWithWhatFails) {
  const std::string saved = std::getenv("ORVANE_RESOURCES") ? std::getenv("ORVANE_RESOURCES") : "";
  const fs::path missing = testenv::home() / "no-resources";
  const fs::path plainFile = testenv::home() / "resources-file";
  writeRaw(plainFile, "");
  ::setenv("ORVANE_RESOURCES", missing.c_str(), 1);
  auto gone = AppPaths::resourcesProblem();
  ::setenv("ORVANE_RESOURCES", plainFile.c_str(), 1);
  auto notFolder = AppPaths::resourcesProblem();
  ::setenv("ORVANE_RESOURCES", saved.c_str(), 1);
  ASSERT_TRUE(gone);
  EXPECT_NE(gone->find(missing.string()), std::string::npos) << *gone;
  EXPECT_NE(gone->find("No such file"), std::string::npos) << *gone;
  ASSERT_TRUE(notFolder);
  EXPECT_NE(notFolder->find("not a folder"), std::string::npos) << *notFolder;
  EXPECT_FALSE(AppPaths::resourcesProblem()) << "the source tree's resources are fine";
}

TEST_F(OutsideInput, TheLogFileIsNeverOpenedThroughALink) {
  const double start = 1700000000;
  const fs::path dir = AppPaths::documents() / "Log";
  fs::create_directories(dir);
  const fs::path target = testenv::home() / "elsewhere.txt";
  writeRaw(target, "");
  fs::path link = dir / log::fileNameForStart(start);
  fs::remove(link);
  fs::create_symlink(target, link);
  testing::internal::CaptureStderr();
  auto opened = log::redirectToDocuments(start, false);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(opened);
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_NE(said.find(link.string()), std::string::npos) << "standard error names the path: " << said;
  fs::remove(link);
}

TEST_F(OutsideInput, LinesLoggedBeforeTheLogFileOpensAreWrittenIntoIt) {
  // A start from the menu: standard output goes nowhere until the log file opens.
  const double start = 1700000100;
  const fs::path file = AppPaths::documents() / "Log" / log::fileNameForStart(start);
  fs::remove(file);
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    log::setSink({});
    log::resetEarlyLinesForTesting();
    WL_LOG("user defaults file is unreadable; moved aside");
    WL_LOG("new version: preferences reset");
    const bool opened = log::redirectToDocuments(start, /*redirectStreams=*/true).has_value();
    WL_LOG("after the file opened");
    std::fflush(stdout);
    ::_exit(opened ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string text;
  ASSERT_TRUE(AppPaths::readFile(file, text));
  const size_t moved = text.find("moved aside"), reset = text.find("preferences reset"),
               after = text.find("after the file opened");
  EXPECT_EQ(text.rfind("macOS 日志\n\n", 0), 0u) << text;
  ASSERT_NE(moved, std::string::npos) << text;
  ASSERT_NE(reset, std::string::npos) << text;
  ASSERT_NE(after, std::string::npos) << text;
  EXPECT_LT(moved, reset);
  EXPECT_LT(reset, after);
  EXPECT_EQ(text.find("moved aside", moved + 1), std::string::npos) << "written once: " << text;
}

TEST_F(OutsideInput, ALogThatCannotBeWrittenIsReportedOnStandardError) {
  // A full disk under standard output, where the log lines go.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  log::setSink({});
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(full, STDOUT_FILENO);
  ::close(full);
  testing::internal::CaptureStderr();
  WL_LOG("a line that finds no room");
  WL_LOG("a second line");
  const std::string said = testing::internal::GetCapturedStderr();
  std::fflush(stdout);
  std::clearerr(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  testenv::captureLog();
  EXPECT_NE(said.find("cannot write the log file"), std::string::npos) << said;
  EXPECT_NE(said.find(std::strerror(ENOSPC)), std::string::npos) << said;
  EXPECT_EQ(said.find("cannot write", said.find("cannot write") + 1), std::string::npos) << "said once: " << said;
}

TEST_F(OutsideInput, BadSettingsAreLoggedOnceWithKeyKindAndFallback) {
  Settings::shared().setForTesting(json{{"p", "abc"}, {"q", 70000}, {"t", 1e300}, {"s", 5}, {"u", "secret-value"},
                                        {"ok", {{"n", 7}, {"d", 2.5}, {"txt", "x"}}}});
  auto& s = Settings::shared();
  EXPECT_EQ(s.integerOr("ok.n", 1, 0, 10), 7);
  EXPECT_DOUBLE_EQ(s.numberOr("ok.d", 1, 0, 10), 2.5);
  EXPECT_EQ(s.stringOr("ok.txt", "y"), "x");
  EXPECT_EQ(s.integerOr("absent", 9, 0, 10), 9);
  EXPECT_TRUE(testenv::logMessages().empty()) << "good and absent values are quiet";

  struct Case {
    std::function<void()> read;
    const char* key;
    const char* kind;
    const char* instead;
  };
  const Case cases[] = {
      {[&] { EXPECT_EQ(s.integerOr("p", 10668, 1, 65535), 10668); }, "\"p\"", "a text", "using 10668"},
      {[&] { EXPECT_EQ(s.integerOr("q", 10668, 1, 65535), 10668); }, "\"q\"", "out of range", "using 10668"},
      {[&] { EXPECT_DOUBLE_EQ(s.numberOr("t", 60, 0.001, 86400), 60); }, "\"t\"", "out of range", "using 60"},
      {[&] { EXPECT_EQ(s.stringOr("s", "https"), "https"); }, "\"s\"", "an integer", "using \"https\""},
      {[&] { EXPECT_FALSE(s.require("s")); }, "\"s\"", "", ""},  // already reported: not again
      {[&] { EXPECT_EQ(s.integerOr("u", 1, 0, 10), 1); }, "\"u\"", "a text", "using 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    testenv::clearLog();
    c.read();
    auto lines = testenv::logMessages();
    if (!*c.kind) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.key), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.kind), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.instead), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("abc"), std::string::npos) << "values are never logged";
    EXPECT_EQ(lines[0].find("secret-value"), std::string::npos) << "values are never logged";
    c.read();
    EXPECT_EQ(testenv::logMessages().size(), 1u) << "once per key";
  }
  // A value of the wrong kind is not reported as missing.
  Settings::shared().setForTesting(json{{"host", 5}});
  testenv::clearLog();
  Error error;
  EXPECT_FALSE(s.require("host", &error));
  EXPECT_FALSE(testenv::logContains("missing"));
  EXPECT_TRUE(testenv::logContains("an integer"));
}

TEST_F(OutsideInput, LaunchedProgramsGetNoBlockedOrIgnoredSignals) {
  // As in the program: the stop signals blocked in this thread, and SIGPIPE ignored.
  sigset_t stop, before;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, &before);
  struct sigaction ignore {}, oldPipe {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &oldPipe);

  const fs::path out = testenv::home() / "child-signals.txt";
  fs::remove(out);
  auto& ws = ui::Workspace::shared();
  ws.setLaunchesProcesses(true);
  const bool started = ws.launchApplication(
      "/bin/sh", {"-c", "grep -E '^Sig(Blk|Ign):' /proc/self/status > " + out.string() + ".part && mv " +
                            out.string() + ".part " + out.string()});
  ws.setLaunchesProcesses(std::nullopt);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::sigaction(SIGPIPE, &oldPipe, nullptr);
  ASSERT_TRUE(started);
  RunLoop::main().runUntil([&] { return fs::exists(out); }, 10);
  std::string text;
  ASSERT_TRUE(AppPaths::readFile(out, text)) << "the child did not run";
  auto mask = [&](const char* name) {
    auto at = text.find(name);
    return at == std::string::npos ? ~0ull : std::stoull(text.substr(at + std::strlen(name)), nullptr, 16);
  };
  const unsigned long long ours = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1)) | (1ull << (SIGPIPE - 1));
  EXPECT_EQ(mask("SigBlk:") & ours, 0u) << text;
  EXPECT_EQ(mask("SigIgn:") & ours, 0u) << text;
}

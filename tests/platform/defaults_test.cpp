#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/user_defaults.h"
#include "tests/support/test_env.h"

using namespace platform;

class DefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { testenv::resetPlatform(); }
  UserDefaults& d = UserDefaults::standard();
};

TEST_F(DefaultsTest, TypedValuesSurviveAReload) {
  d.setInteger("i", -5);
  d.setBool("b", true);
  d.setString("s", "中文");
  d.setDouble("f", 0.25);
  d.resetForTesting();  // next access reads the file
  EXPECT_EQ(d.integerForKey("i"), -5);
  EXPECT_TRUE(d.boolForKey("b"));
  EXPECT_EQ(d.stringForKey("s"), "中文");
  EXPECT_DOUBLE_EQ(d.doubleForKey("f"), 0.25);
  EXPECT_EQ(d.integerForKey("absent"), 0);
  EXPECT_EQ(d.stringForKey("i"), "-5");
  EXPECT_FALSE(d.objectForKey("absent").has_value());
}

TEST_F(DefaultsTest, ThirtyTwoBitMinusOneStoredUnsignedReadsBackAsMinusOne) {
  int32_t minusOne = -1;
  d.setUnsigned("k", static_cast<uint64_t>(static_cast<int64_t>(minusOne)));
  d.resetForTesting();
  auto raw = d.objectForKey("k");
  ASSERT_TRUE(raw && raw->is_number_unsigned());
  EXPECT_EQ(raw->get<uint64_t>(), 18446744073709551615ull);
  EXPECT_EQ(static_cast<int32_t>(d.integerForKey("k")), -1);
}

TEST_F(DefaultsTest, FileIsPrivateAndRemovePersistentDomainClearsAll) {
  d.setString("a", "1");
  struct stat st {};
  ASSERT_EQ(::stat(d.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  d.removePersistentDomain();
  d.resetForTesting();
  EXPECT_FALSE(d.objectForKey("a"));
}

TEST_F(DefaultsTest, ADomainSetForLaterIsWrittenByTheNextSetOrSynchronize) {
  auto onDisk = [&] {
    std::string text;
    if (!AppPaths::readFile(d.path(), text)) return json();
    return parseJson(text).value_or(json());
  };
  d.setString("old", "1");
  d.setString("kept", "2");
  // Kept in memory only; an edit of the file meanwhile does not replace it.
  d.setPersistentDomain(json{{"kept", "2"}, {"version", "9"}}, UserDefaults::Write::later);
  EXPECT_EQ(onDisk(), (json{{"old", "1"}, {"kept", "2"}}));
  ASSERT_TRUE(AppPaths::writeFileAtomically(d.path(), R"({"edited": true})", 0600));
  EXPECT_EQ(d.dictionaryRepresentation(), (json{{"kept", "2"}, {"version", "9"}}));
  // A program ended here would find the file as it was: a later start resets again.
  EXPECT_EQ(onDisk(), (json{{"edited", true}}));
  EXPECT_TRUE(d.synchronize());
  EXPECT_EQ(onDisk(), (json{{"kept", "2"}, {"version", "9"}}));

  // A set before synchronize writes the whole domain with it.
  d.setPersistentDomain(json{{"version", "10"}}, UserDefaults::Write::later);
  d.setBool("chosen", true);
  EXPECT_EQ(onDisk(), (json{{"version", "10"}, {"chosen", true}}));
  // After that write an edit of the file is read again.
  ASSERT_TRUE(AppPaths::writeFileAtomically(d.path(), R"({"edited": 2})", 0600));
  EXPECT_EQ(d.integerForKey("edited"), 2);

  d.setPersistentDomain(json{{"now", 1}});
  EXPECT_EQ(onDisk(), (json{{"now", 1}}));
}

// A writer killed at a random point inside a write leaves the last whole file: the
// child marks the start ('b') and end ('e') of each write on a pipe, and only kills
// whose last mark is a start count.
TEST_F(DefaultsTest, KillMidWriteLeavesAReadableFile) {
  d.setString("stable", "yes");
  const std::string big(400000, 'x');
  std::mt19937 random(20261227);
  constexpr int kMidWriteKills = 30;
  int midWrite = 0;
  for (int attempt = 0; attempt < 200 && midWrite < kMidWriteKills; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    int marks[2];
    ASSERT_EQ(::pipe(marks), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(marks[0]);
      for (int i = 0;; ++i) {
        if (::write(marks[1], "b", 1) != 1) ::_exit(1);
        UserDefaults::standard().setString("big", big + std::to_string(i));
        if (::write(marks[1], "e", 1) != 1) ::_exit(1);
      }
    }
    ::close(marks[1]);
    // Two starts give one write's length; the kill then lands uniformly within the next.
    auto readMark = [&] {
      pollfd p{marks[0], POLLIN, 0};
      char c = 0;
      return ::poll(&p, 1, 10000) == 1 && ::read(marks[0], &c, 1) == 1 ? c : '\0';
    };
    std::chrono::steady_clock::time_point starts[2];
    for (auto& start : starts) {
      while (true) {
        const char c = readMark();
        ASSERT_NE(c, '\0') << "the writer gave no sign of life";
        if (c == 'b') break;
      }
      start = std::chrono::steady_clock::now();
    }
    const auto period = starts[1] - starts[0];
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::nanoseconds(std::uniform_int_distribution<int64_t>(
                           0, std::chrono::duration_cast<std::chrono::nanoseconds>(period).count())(random));
    while (std::chrono::steady_clock::now() < until) {
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    char last = 'b', c = 0;
    while (::read(marks[0], &c, 1) == 1) last = c;
    ::close(marks[0]);
    if (last != 'b') continue;  // killed between two writes
    ++midWrite;
    std::string text;
    ASSERT_TRUE(AppPaths::readFile(d.path(), text));
    const auto values = parseJson(text);
    ASSERT_TRUE(values && values->is_object()) << "a torn file of " << text.size() << " bytes";
    EXPECT_EQ(values->value("stable", std::string()), "yes");
    EXPECT_EQ(values->value("big", std::string()).compare(0, big.size(), big), 0);
  }
  EXPECT_EQ(midWrite, kMidWriteKills);
  d.resetForTesting();
  EXPECT_EQ(d.stringForKey("stable"), "yes");
}

TEST(SettingsTest, DottedKeysTypesAndMissingValues) {
  testenv::resetPlatform();
  Settings::shared().setForTesting(json{{"dictation", {{"host", "h.example"}}}, {"usb", {{"vendor", "0x248A"}}}, {"n", 7}});
  EXPECT_EQ(Settings::shared().string("dictation.host"), "h.example");
  EXPECT_EQ(Settings::shared().integer("usb.vendor"), 0x248A);
  EXPECT_EQ(Settings::shared().integer("n"), 7);
  Error error;
  EXPECT_FALSE(Settings::shared().require("dictation.secret", &error));
  EXPECT_EQ(error.message, "missing setting dictation.secret");
  EXPECT_TRUE(testenv::logContains("dictation.secret"));
}

TEST(SettingsTest, ReadsTheFileInTheConfigFolder) {
  testenv::resetPlatform();
  ASSERT_TRUE(AppPaths::writeFileAtomically(Settings::shared().path(), R"({"api":{"hosts":["a"]}})"));
  Settings::shared().reload();
  EXPECT_EQ(Settings::shared().value("api.hosts"), json::array({"a"}));
  ASSERT_TRUE(AppPaths::writeFileAtomically(Settings::shared().path(), "{broken"));
  Settings::shared().reload();
  EXPECT_TRUE(Settings::shared().value("api").is_null());
}

TEST(PathsTest, EverythingLivesUnderTheTestHome) {
  EXPECT_EQ(AppPaths::home(), testenv::home());
  EXPECT_EQ(AppPaths::documents(), testenv::home() / "Documents");
  EXPECT_EQ(AppPaths::configDir().parent_path(), testenv::home());
  EXPECT_TRUE(std::filesystem::is_directory(AppPaths::resources()));
}

TEST(NotificationTest, ObserversByNameInOrderAndRemovable) {
  testenv::resetPlatform();
  auto& nc = NotificationCenter::defaultCenter();
  std::vector<std::string> seen;
  auto a = nc.addObserver("RefreshViewNotification", [&](const Notification& n) { seen.push_back("a"); });
  nc.addObserver("RefreshViewNotification", [&](const Notification& n) { seen.push_back("b" + (n.userInfo.is_object() ? n.userInfo.value("x", std::string()) : std::string())); });
  nc.addObserver("Other", [&](const Notification&) { seen.push_back("other"); });
  nc.post("RefreshViewNotification", json{{"x", "1"}});
  nc.removeObserver(a);
  nc.post("RefreshViewNotification");
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b1", "b"}));
  EXPECT_EQ(nc.postedNames().size(), 2u);
}

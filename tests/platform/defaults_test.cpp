#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST_F(DefaultsTest, KillMidWriteLeavesAReadableFile) {
  d.setString("stable", "yes");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Child: write large values without end until killed.
    std::string big(200000, 'x');
    for (int i = 0;; ++i) UserDefaults::standard().setString("big", big + std::to_string(i));
  }
  ::usleep(200000);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  d.resetForTesting();
  std::string text;
  ASSERT_TRUE(AppPaths::readFile(d.path(), text));
  EXPECT_TRUE(parseJson(text).has_value());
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

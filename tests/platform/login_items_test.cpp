#include "platform/login_items.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>

#include "platform/paths.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

class LoginItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetPlatform();
    configHome_ = testenv::home() / "xdg-config";
    fs::remove_all(configHome_);
    ::setenv("XDG_CONFIG_HOME", configHome_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    platform::LoginItems::setSharedForTesting(nullptr);
  }
  fs::path configHome_;
};

std::string readAll(const fs::path& p) {
  std::string text;
  platform::AppPaths::readFile(p, text);
  return text;
}

TEST_F(LoginItemsTest, EnableWritesTheAutostartEntryAndDisableRemovesIt) {
  platform::AutostartLoginItems items("/opt/orvane/bin/orvane");
  const fs::path entry = configHome_ / "autostart" / "orvane.desktop";
  EXPECT_EQ(platform::AutostartLoginItems::entryPath(), entry);
  EXPECT_FALSE(items.isEnabled());

  ASSERT_TRUE(items.setEnabled(true));
  EXPECT_TRUE(items.isEnabled());
  const std::string text = readAll(entry);
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text.find("\nExec=\"/opt/orvane/bin/orvane\"\n"), std::string::npos);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);

  ASSERT_TRUE(items.setEnabled(false));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(items.isEnabled());
  // Switching off what is already off is no failure.
  EXPECT_TRUE(items.setEnabled(false));
}

TEST_F(LoginItemsTest, WithoutXdgConfigHomeTheEntryIsUnderHomeConfig) {
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(platform::AutostartLoginItems::entryPath(), testenv::home() / ".config" / "autostart" / "orvane.desktop");
  // A relative XDG_CONFIG_HOME is ignored, as the base directory rules say.
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_EQ(platform::AutostartLoginItems::entryPath(), testenv::home() / ".config" / "autostart" / "orvane.desktop");
}

TEST_F(LoginItemsTest, ExecQuotesEveryReservedCharacter) {
  struct Case {
    const char* program;
    const char* exec;
  };
  const Case cases[] = {
      {"/usr/bin/orvane", R"(Exec="/usr/bin/orvane")"},
      {"/home/a b/orvane", R"(Exec="/home/a b/orvane")"},
      {"/x/\"q\"/o", R"(Exec="/x/\\"q\\"/o")"},
      {"/x/$HOME/`id`", R"(Exec="/x/\\$HOME/\\`id\\`")"},
      {"/x/back\\slash", R"(Exec="/x/back\\\\slash")"},
      {"/x/100%/o", R"(Exec="/x/100%%/o")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string text = platform::AutostartLoginItems::entryText(c.program);
    EXPECT_NE(text.find(std::string("\n") + c.exec + "\n"), std::string::npos) << text;
  }
}

TEST_F(LoginItemsTest, FailuresAreReportedNotHidden) {
  // A file where the autostart folder should be.
  fs::create_directories(configHome_);
  std::ofstream(configHome_ / "autostart") << "not a folder";
  platform::AutostartLoginItems items("/usr/bin/orvane");
  EXPECT_FALSE(items.setEnabled(true));
  EXPECT_FALSE(items.isEnabled());

  // A program path that is not absolute is never written into an entry.
  fs::remove(configHome_ / "autostart");
  platform::AutostartLoginItems relative("orvane");
  EXPECT_FALSE(relative.setEnabled(true));
  EXPECT_FALSE(fs::exists(platform::AutostartLoginItems::entryPath()));
}

TEST_F(LoginItemsTest, AnEntrySwitchedOffByTheDesktopCountsAsOff) {
  platform::AutostartLoginItems items("/usr/bin/orvane");
  ASSERT_TRUE(items.setEnabled(true));
  std::ofstream(platform::AutostartLoginItems::entryPath(), std::ios::app) << "X-GNOME-Autostart-enabled=false\n";
  EXPECT_FALSE(items.isEnabled());
}

TEST_F(LoginItemsTest, SwitchingOffRemovesOnlyAnEntryTheProgramWrote) {
  const std::string unmarkedOld =
      "[Desktop Entry]\nType=Application\nName=Orvane\nComment=Voice mouse companion\n"
      "Exec=\"/usr/bin/orvane\"\nIcon=orvane\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
  std::string handCopied;
  ASSERT_TRUE(platform::AppPaths::readFile(fs::path(std::getenv("ORVANE_RESOURCES")) / "desktop" / "orvane-autostart.desktop",
                                           handCopied));
  struct Case {
    const char* name;
    std::string text;
    bool removed;
  };
  const Case cases[] = {
      {"the program's own entry", platform::AutostartLoginItems::entryText("/opt/elsewhere/orvane"), true},
      {"an older unmarked entry of this program", unmarkedOld, true},
      {"an older unmarked entry of another path", unmarkedOld.substr(0, unmarkedOld.find("Exec=")) +
                                                      "Exec=\"/usr/local/bin/orvane\"\n", false},
      {"the installed entry copied by hand", handCopied, false},
      {"a hand-made entry naming the program in a comment",
       "[Desktop Entry]\nType=Application\nComment=Exec=\"/usr/bin/orvane\"\nExec=orvane --headless\n", false},
  };
  platform::AutostartLoginItems items("/usr/bin/orvane");
  const fs::path entry = platform::AutostartLoginItems::entryPath();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(entry.parent_path());
    std::ofstream(entry) << c.text;
    EXPECT_TRUE(items.setEnabled(false));
    EXPECT_EQ(fs::exists(entry), !c.removed);
    fs::remove(entry);
  }
  // What the program writes carries the mark.
  ASSERT_TRUE(items.setEnabled(true));
  EXPECT_NE(readAll(entry).find("\nX-Orvane-Written=true\n"), std::string::npos);
}

TEST_F(LoginItemsTest, TheSharedInstanceCanBeTheModel) {
  auto model = std::make_unique<platform::LoginItemsModel>();
  auto* m = model.get();
  platform::LoginItems::setSharedForTesting(std::move(model));
  EXPECT_TRUE(platform::LoginItems::shared().setEnabled(true));
  EXPECT_TRUE(platform::LoginItems::shared().isEnabled());
  m->failNext = true;
  EXPECT_FALSE(platform::LoginItems::shared().setEnabled(false));
  EXPECT_TRUE(m->isEnabled());
  EXPECT_EQ(m->calls, 2);
  EXPECT_FALSE(fs::exists(platform::AutostartLoginItems::entryPath()));
}

}  // namespace

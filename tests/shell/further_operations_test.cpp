// The router's operations no page reaches: its own selection monitor and the
// installed-application list.
#include <filesystem>
#include <fstream>

#include "tests/shell/shell_fixture.h"
#include "translate/TranslateWindowController.h"

using platform::json;
using namespace platform::ui;
namespace fs = std::filesystem;

namespace {

class FurtherRouterOperations : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Workspace::shared().setFrontmostApplication({"org.example.editor", "Editor", 42});
  }
  void TearDown() override {
    TranslateWindowController::shared().resetForTesting();
    ShellTest::TearDown();
  }
  static void drag() { EventHub::shared().dispatch(Event::mouse(EventType::leftMouseDragged, {700, 500})); }
  static bool searchShown() { return TranslateWindowController::shared().searchViewController() != nullptr; }
};

struct Case {
  const char* name;
  std::function<void()> act;
  const char* log;
  std::function<void()> check;
};

}  // namespace

TEST_F(FurtherRouterOperations, Table) {
  const fs::path data = work_ / "data";
  const Case cases[] = {
      {"beginGlobalEventMonitor: selection translation 0.5 s after the last drag",
       [&] {
         router().beginGlobalEventMonitor();
         EventHub::shared().dispatch(Event::mouse(EventType::leftMouseDown, {700, 500}));
         testenv::advance(1.0);
         EXPECT_FALSE(searchShown()) << "a press alone starts nothing";
         drag();
         testenv::advance(0.4);
         drag();  // the wait starts again
         testenv::advance(0.4);
         EXPECT_FALSE(searchShown());
         testenv::advance(0.1);
       },
       "开启划词翻译监听鼠标拖动事件",
       [&] {
         EXPECT_TRUE(searchShown());
         EXPECT_EQ(TranslateWindowController::shared().lastFrontmostApplication()->bundleIdentifier,
                   "org.example.editor");
       }},
      {"beginGlobalEventMonitor: a second call replaces the monitor",
       [&] {
         const size_t before = EventHub::shared().monitorCount();
         router().beginGlobalEventMonitor();
         router().beginGlobalEventMonitor();
         EXPECT_EQ(EventHub::shared().monitorCount(), before + 1);
         drag();
         testenv::advance(0.5);
       },
       nullptr, [&] { EXPECT_TRUE(searchShown()); }},
      {"showTranslateWindow: the selection translation at once",
       [&] { router().showTranslateWindow(); }, nullptr, [&] { EXPECT_TRUE(searchShown()); }},
      {"getinstalledAppList: the desktop entries, answered on the main queue",
       [&] {
         fs::create_directories(data / "applications");
         std::ofstream(data / "applications" / "editor.desktop") << "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %F\n";
         std::ofstream(data / "applications" / "hidden.desktop")
             << "[Desktop Entry]\nType=Application\nName=Hidden\nExec=hidden\nNoDisplay=true\n";
         ::setenv("XDG_DATA_HOME", data.c_str(), 1);
         ::setenv("XDG_DATA_DIRS", (work_ / "none").c_str(), 1);
         std::optional<json> listed;
         bool onMain = false;
         router().getinstalledAppList([&](const json& list) {
           listed = list;
           onMain = platform::RunLoop::main().isCurrentThread();
         });
         EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return listed.has_value(); }, 10));
         EXPECT_TRUE(onMain);
         ASSERT_TRUE(listed);
         EXPECT_EQ(*listed, json::array({json{{"iconPath", (data / "applications" / "editor.desktop").string()},
                                              {"name", "Editor"},
                                              {"checked", 1}}}));
         ::unsetenv("XDG_DATA_HOME");
         ::unsetenv("XDG_DATA_DIRS");
       },
       nullptr,
       [&] {
         auto apps = SearchCmdManager::sharedSearchCmdManager().myApplist();
         ASSERT_TRUE(apps);
         ASSERT_EQ(apps->size(), 1u);
         EXPECT_EQ(apps->front().customCmd.value_or(""), "打开Editor");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::clearLog();
    c.act();
    if (c.log) {
      EXPECT_TRUE(testenv::logContains(c.log)) << c.log;
    }
    c.check();
    TearDown();
    SetUp();
  }
}

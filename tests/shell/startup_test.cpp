#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/LanguageManger.h"
#include "config/StatisticManager.h"
#include "config/WLUserInfoData.h"
#include "device/AppUpdateWindowController.h"
#include "foundation/PLWLocalizedString.h"
#include "foundation/WLShellHooks.h"
#include "foundation/WLToastManager.h"
#include "platform/log.h"
#include "platform/login_items.h"
#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/reachability.h"
#include "platform/settings.h"
#include "platform/ui/ui.h"
#include "platform/user_defaults.h"
#include "shell/AppDelegate.h"
#include "shell/ApplicationManager.h"
#include "shell/CheckVersionHelper.h"
#include "translate/ScreenRegionSelector.h"
#include "voice/VoicePressEvents.h"
#include "tests/support/fakeservers/fake_http_server.h"
#include "shell/HomeViewController.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/test_env.h"

using namespace platform::ui;
using platform::json;
namespace fs = std::filesystem;

namespace {

// Records each start-up step as it begins; the services of other layers are fakes
// that hold their completions.
class RecordingDelegate : public AppDelegate {
 public:
  std::vector<std::string> trace;
  std::function<void()> languagesEnded;
  std::vector<std::pair<PPSuccess, PPFailure>> updateRequests;
  int shows = 0, hides = 0, terminations = 0;

  RecordingDelegate() : AppDelegate({"/opt/orvane/orvane", "--headless", "a b"}) {
    services.serverSelection = [this](std::function<void()> ended) { languagesEnded = std::move(ended); };
    services.startDeviceLinks = [this] { trace.push_back("device links"); };
    services.updateList = [this](PPSuccess ok, PPFailure fail) { updateRequests.emplace_back(ok, fail); };
    services.showScreenRegion = [this] { ++shows; };
    services.hideScreenRegion = [this] { ++hides; };
    services.redirectStreams = false;
    services.terminate = [this] { ++terminations; };
  }
  void cleanSaveData() override { step("1 cleanSaveData", [this] { AppDelegate::cleanSaveData(); }); }
  void redirectNSlogToDocumentFolder() override {
    step("2 log file", [this] { AppDelegate::redirectNSlogToDocumentFolder(); });
  }
  void reachability() override { step("3 reachability", [this] { AppDelegate::reachability(); }); }
  void initWindowController() override { step("4 home window", [this] { AppDelegate::initWindowController(); }); }
  void getAllDeviceConfigDatas() override {
    step("5 device descriptions", [this] { AppDelegate::getAllDeviceConfigDatas(); });
  }
  void nodeServerSelection() override { step("6 server selection", [this] { AppDelegate::nodeServerSelection(); }); }
  void addStatusItem() override { step("7 status item", [this] { AppDelegate::addStatusItem(); }); }
  void keyboardEnentAndCheckSystemAuthorize() override {
    step("8 key monitors", [this] { AppDelegate::keyboardEnentAndCheckSystemAuthorize(); });
  }
  void setttingBootUpAction() override { step("9 login item", [this] { AppDelegate::setttingBootUpAction(); }); }
  void checkUpdate() override { step("10 update list", [this] { AppDelegate::checkUpdate(); }); }
  void observeOpenApp() override { step("11 observe", [this] { AppDelegate::observeOpenApp(); }); }

 private:
  void step(const std::string& name, const std::function<void()>& run) {
    trace.push_back(name);
    run();
  }
};

platform::Reachability::Interface wifi() {
  platform::Reachability::Interface i;
  i.name = "wlan0";
  i.up = i.running = i.hasAddress = i.wireless = true;
  return i;
}

class StartUp : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    HomePageViews::maker = nullptr;
    HomeViewController::tokenRequest = [](const json&, PPSuccess, PPFailure fail) {
      platform::MainQueue::post([fail] { fail(platform::Error{"test", 1, "offline"}); });
    };
    platform::Reachability::setProbeForTesting([] { return std::vector<platform::Reachability::Interface>{wifi()}; });
    platform::LoginItems::setSharedForTesting(std::make_unique<platform::LoginItemsModel>());
    app = std::make_shared<RecordingDelegate>();
  }
  void TearDown() override {
    platform::Reachability::shared().stopMonitoring();
    platform::Reachability::setProbeForTesting(nullptr);
    HomeViewController::resetForTesting();
    platform::LoginItems::setSharedForTesting(nullptr);
    app.reset();
    ShellTest::TearDown();
  }
  void launch() {
    app->applicationDidFinishLaunching();
    testenv::runUntilIdle();
  }
  std::shared_ptr<RecordingDelegate> app;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST_F(StartUp, StepsInOrderAndDeviceLinksOnlyAfterTheLanguageGroup) {
  launch();
  const std::vector<std::string> steps{"1 cleanSaveData", "2 log file",     "3 reachability",   "4 home window",
                                       "5 device descriptions", "6 server selection", "7 status item",
                                       "8 key monitors", "9 login item", "10 update list", "11 observe"};
  EXPECT_EQ(app->trace, steps);
  // Steps 7 to 11 ran while the language group is still out; the links wait for it.
  EXPECT_NE(app->statusItem, nullptr);
  EXPECT_EQ(app->updateRequests.size(), 1u);
  ASSERT_TRUE(app->languagesEnded);
  app->languagesEnded();
  EXPECT_EQ(app->trace.back(), "device links");
  EXPECT_EQ(AppDelegate::shared(), app);
  EXPECT_TRUE(testenv::logContains("start-up done"));
}

TEST_F(StartUp, VersionChangeKeepsConsentAndFileTargets) {
  auto& d = platform::UserDefaults::standard();
  const std::string now = StatisticManager::appVersion();
  struct Case {
    const char* name;
    json stored;
    bool reset;
    const char* says;  // in the log, when the stored version is of another kind
  };
  const Case cases[] = {{"first start", json(), true, nullptr},
                        {"older version", "0.9.9", true, nullptr},
                        {"same version", now, false, nullptr},
                        {"version as a list", json::array({now}), true, "\"AppVersion\" is a list, not a text"},
                        {"version as a number", 2, true, "\"AppVersion\" is an integer, not a text"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::clearLog();
    d.removePersistentDomain();
    if (!c.stored.is_null()) d.setObject(AppDelegate::kAppVersionKey, c.stored);
    d.setInteger("uiLanguageIndexKey", 3);
    d.setInteger("MKeyShortIndexKey", 16);
    d.setBool("ISCANCEL_OTAUPDATE", true);
    d.setBool("privateStatus", true);
    d.setString("file:///home/u/notes.txt", "/home/u/notes.txt");
    d.setString("orvane.bookmark.打开笔记", "/home/u/notes.txt");
    app->cleanSaveData();
    EXPECT_EQ(d.stringForKey(AppDelegate::kAppVersionKey), now);
    EXPECT_EQ(d.objectForKey("uiLanguageIndexKey").has_value(), !c.reset);
    EXPECT_EQ(d.objectForKey("MKeyShortIndexKey").has_value(), !c.reset);
    EXPECT_EQ(d.objectForKey("ISCANCEL_OTAUPDATE").has_value(), !c.reset);
    EXPECT_TRUE(d.boolForKey("privateStatus"));
    EXPECT_EQ(d.stringForKey("file:///home/u/notes.txt"), "/home/u/notes.txt");
    EXPECT_EQ(d.stringForKey("orvane.bookmark.打开笔记"), "/home/u/notes.txt");
    if (c.says) {
      EXPECT_TRUE(testenv::logContains(c.says));
    }
    EXPECT_EQ(testenv::logContains("not a text"), c.says != nullptr);
  }
}

TEST_F(StartUp, ResetPreferencesAreWrittenOnceTheDeviceLinksStarted) {
  auto& d = platform::UserDefaults::standard();
  d.setPersistentDomain(json{{AppDelegate::kAppVersionKey, "0.9.9"}, {"uiLanguageIndexKey", 3}});
  auto onDisk = [&] {
    std::string text;
    platform::AppPaths::readFile(d.path(), text);
    return platform::parseJson(text).value_or(json());
  };
  launch();
  EXPECT_EQ(d.stringForKey(AppDelegate::kAppVersionKey), StatisticManager::appVersion());
  EXPECT_EQ(onDisk(), (json{{AppDelegate::kAppVersionKey, "0.9.9"}, {"uiLanguageIndexKey", 3}}))
      << "nothing written on the start road";
  ASSERT_TRUE(app->languagesEnded);
  app->languagesEnded();
  testenv::runUntilIdle();
  EXPECT_EQ(onDisk(), d.dictionaryRepresentation());
  EXPECT_EQ(onDisk().value(AppDelegate::kAppVersionKey, ""), StatisticManager::appVersion());
  EXPECT_FALSE(onDisk().contains("uiLanguageIndexKey"));
}

TEST_F(StartUp, LogFileOfThisStart) {
  app->redirectNSlogToDocumentFolder();
  const std::string path = WLUserInfoData::sharedWLUserInfoData().logFilepath();
  const fs::path want = platform::AppPaths::documents() / "Log" / platform::log::fileNameForStart(platform::Clock::unixNow());
  EXPECT_EQ(path, want.string());
  EXPECT_EQ(slurp(path), "macOS 日志\n\n");
  EXPECT_TRUE(testenv::logContains("development console"));
  // A second start in the same second appends to the same file without a header.
  {
    std::ofstream(path, std::ios::app) << "line\n";
  }
  app->redirectNSlogToDocumentFolder();
  EXPECT_EQ(WLUserInfoData::sharedWLUserInfoData().logFilepath(), path);
  EXPECT_EQ(slurp(path), "macOS 日志\n\nline\n");
}

TEST_F(StartUp, ReachabilityIntoTheRunTimeState) {
  WLUserInfoData::sharedWLUserInfoData().setNetStatus(-1);
  app->reachability();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([] { return WLUserInfoData::sharedWLUserInfoData().netStatus() == 2; }, 2));
  EXPECT_TRUE(testenv::logContains("WIFI"));
}

TEST_F(StartUp, StatusItemAndItsMenu) {
  launch();
  auto item = app->statusItem;
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(StatusBar::system().items().size(), 1u);
  EXPECT_EQ(item->length(), StatusItem::kVariableLength);
  EXPECT_EQ(item->toolTip, "Bravik Deskmate");
  ASSERT_NE(item->image, nullptr);
  EXPECT_EQ(item->image->name, "icon_t_g");
  EXPECT_TRUE(item->highlighted);
  ASSERT_NE(item->menu, nullptr);
  ASSERT_EQ(item->menu->items().size(), 2u);
  EXPECT_EQ(item->menu->items()[0]->title, PLWLocalizedString::plwAppLocalizedString("打开Bravik Deskmate"));
  EXPECT_EQ(item->menu->items()[1]->title, PLWLocalizedString::plwAppLocalizedString("退出Bravik Deskmate"));
  EXPECT_TRUE(item->menu->items()[0]->keyEquivalent.empty());

  // With the menu attached a click opens it; "open" brings the home window back.
  auto home = app->homeWc->window();
  home->orderOut();
  item->click();
  EXPECT_EQ(item->menuOpenings(), 1);
  EXPECT_FALSE(home->isVisible());
  item->menu->performActionForItemAtIndex(0);
  EXPECT_TRUE(home->isKeyWindow());
  EXPECT_TRUE(Application::shared().isActive());
  item->menu->performActionForItemAtIndex(1);
  EXPECT_EQ(app->terminations, 1);

  // Without a menu a click runs the item's action, which opens the home window.
  item->menu.reset();
  home->orderOut();
  item->click();
  EXPECT_TRUE(home->isVisible());
  EXPECT_EQ(item->menuOpenings(), 1);
}

TEST_F(StartUp, KeyMonitors) {
  launch();
  constexpr uint64_t ctrl = ModifierFlag::control, shift = ModifierFlag::shift, cmd = ModifierFlag::command;
  struct Case {
    const char* name;
    EventType type;
    uint16_t key;
    uint64_t flags;
    bool repeat;
    int shows, hides;
  };
  const Case cases[] = {
      {"Control+Q down", EventType::keyDown, 12, ctrl, false, 1, 0},
      {"Control+Q up", EventType::keyUp, 12, ctrl, false, 0, 0},
      {"Control+Q repeat", EventType::keyDown, 12, ctrl, true, 0, 0},
      {"Control+Shift+Q", EventType::keyDown, 12, ctrl | shift, false, 1, 0},
      {"Q alone", EventType::keyDown, 12, 0, false, 0, 0},
      {"Command+Q", EventType::keyDown, 12, cmd, false, 0, 0},
      {"Control pressed", EventType::flagsChanged, 59, ctrl, false, 0, 0},
      {"Escape down", EventType::keyDown, 53, 0, false, 0, 1},
      {"Command+Escape", EventType::keyDown, 53, cmd, false, 0, 1},
      {"Escape up", EventType::keyUp, 53, 0, false, 0, 0},
      {"Escape repeat", EventType::keyDown, 53, 0, true, 0, 0},
  };
  for (bool ours : {false, true}) {
    // Another application in front: the global monitor; our window key: the local one.
    if (ours) {
      app->openApp();
      ASSERT_TRUE(app->homeWc->window()->isKeyWindow());
    } else {
      Workspace::shared().setFrontmostApplication({"org.other", "Other", 42});
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (ours ? " (local)" : " (global)"));
      app->shows = app->hides = 0;
      Event e = Event::key(c.type, c.key, "", c.flags);
      e.isARepeat = c.repeat;
      auto delivered = EventHub::shared().dispatch(e);
      EXPECT_EQ(app->shows, c.shows);
      EXPECT_EQ(app->hides, c.hides);
      // The local monitor passes every event on to our window.
      EXPECT_EQ(delivered != nullptr, ours);
    }
  }
  EXPECT_TRUE(testenv::logContains("Ctrl + Q pressed!"));
}

TEST_F(StartUp, LoginItemFollowsTheSwitch) {
  const fs::path config = testenv::home() / "xdg-config";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  platform::LoginItems::setSharedForTesting(std::make_unique<platform::AutostartLoginItems>("/opt/orvane/orvane"));
  const fs::path entry = config / "autostart" / "orvane.desktop";

  LanguageManger::sharedLanguageManger().setBootUpSwitch(true);
  app->setttingBootUpAction();
  ASSERT_TRUE(fs::exists(entry));
  EXPECT_NE(slurp(entry).find("Exec=\"/opt/orvane/orvane\""), std::string::npos);
  LanguageManger::sharedLanguageManger().setBootUpSwitch(false);
  app->setttingBootUpAction();
  EXPECT_FALSE(fs::exists(entry));

  // A failed registration is logged and changes nothing else.
  auto model = std::make_unique<platform::LoginItemsModel>();
  model->failNext = true;
  auto* items = model.get();
  platform::LoginItems::setSharedForTesting(std::move(model));
  app->selfStartUponStartup(true);
  EXPECT_TRUE(testenv::logContains("SMLoginItemSetEnabled failed!"));

  // The settings page's switch goes through the start-up's own step.
  launch();
  const int calls = items->calls;
  LanguageManger::sharedLanguageManger().setBootUpSwitch(true);
  ApplicationManager::sharedApplicationManager().hooks.setttingBootUpAction();
  EXPECT_EQ(items->calls, calls + 1);
  EXPECT_TRUE(items->isEnabled());

  platform::LoginItems::setSharedForTesting(nullptr);
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(StartUp, ControlQOpensTheScreenRegionOverlay) {
  // The real services: the translation layer's overlay, its save panel on the home window.
  auto real = std::make_shared<AppDelegate>();
  real->services.redirectStreams = false;
  real->services.serverSelection = [](std::function<void()>) {};
  real->services.updateList = [](PPSuccess, PPFailure) {};
  real->applicationDidFinishLaunching();
  testenv::runUntilIdle();
  Workspace::shared().setFrontmostApplication({"org.other", "Other", 42});
  EventHub::shared().dispatch(Event::key(EventType::keyDown, 12, "", ModifierFlag::control | ModifierFlag::shift));
  testenv::runUntilIdle();
  auto overlay = ScreenRegionSelector::sharedScreenRegionSelector().mainWindow();
  ASSERT_NE(overlay, nullptr);
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_EQ(ScreenRegionSelector::sharedScreenRegionSelector().saveParent(), real->homeWc->window().get());
  EventHub::shared().dispatch(Event::key(EventType::keyDown, 53));
  testenv::runUntilIdle();
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_NE(real->homeWc->homeVc()->selectionMonitor, nullptr);
}

TEST_F(StartUp, UpdateListChoices) {
  launch();
  ASSERT_EQ(StatisticManager::appVersion(), "1.0.0");
  const json fw = {{"Desc", "Bravik_DESKMATE_Tolvix_AI_Mouse_12"}, {"VersionCode", "9"}, {"DownloadURL", "https://f/x.bin"}};
  auto appEntry = [](json code, const char* url = "https://example.org/orvane.deb") {
    json e = {{"Desc", "Bravik_DESKMATE_Mac"}, {"DownloadURL", url}};
    if (!code.is_null()) e["VersionCode"] = code;
    return e;
  };
  struct Case {
    const char* name;
    json data;
    bool alert;
    size_t firmware;
  };
  const Case cases[] = {
      {"firmware only", json::array({fw}), false, 1},
      {"application without VersionCode", json::array({appEntry(json()), fw}), false, 1},
      {"same version", json::array({appEntry(100)}), false, 0},
      {"newer as a number", json::array({appEntry(101), fw, fw}), true, 2},
      {"newer as dotted text", json::array({appEntry("1.0.10")}), true, 0},
      {"older as dotted text", json::array({appEntry("0.9.10")}), false, 0},
      {"newer but not https", json::array({appEntry(200, "http://example.org/x")}), false, 0},
      {"last application entry counts", json::array({appEntry(200), appEntry(100)}), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WLUserInfoData::sharedWLUserInfoData().setMouseInfoItem(nullptr);
    const size_t alertsBefore = Alert::shownAlerts().size();
    app->handleUpdateList({{"data", c.data}});
    testenv::runUntilIdle();
    const auto alerts = Alert::shownAlerts();
    EXPECT_EQ(alerts.size() - alertsBefore, c.alert ? 1u : 0u);
    const json& list = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->otaList();
    EXPECT_EQ(list.is_array() ? list.size() : 0u, c.firmware);
    if (c.alert) {
      EXPECT_EQ(alerts.back()->sheetParent(), app->homeWc->window().get());
      alerts.back()->pressButtonAtIndex(1);  // cancel
    }
  }

  // The first button opens the download address.
  app->handleUpdateList({{"data", json::array({appEntry(101)})}});
  auto alert = Alert::shownAlerts().back();
  EXPECT_EQ(alert->messageText, PLWLocalizedString::plwAppLocalizedString("发现新版本"));
  EXPECT_EQ(alert->informativeText, PLWLocalizedString::plwAppLocalizedString("是否前往更新") + "?");
  alert->pressButtonAtIndex(0);
  EXPECT_EQ(Workspace::shared().openedURLs(), (std::vector<std::string>{"https://example.org/orvane.deb"}));

  // A failed request changes nothing.
  app->updateRequests.front().second(platform::Error{"test", 1, "offline"});
  EXPECT_TRUE(testenv::logContains("update list failed"));
}

TEST_F(StartUp, FirmwareListSurvivesADisconnect) {
  launch();
  const json fw = json::array({{{"Desc", "Bravik_DESKMATE_Tolvix_AI_Mouse_12"}, {"VersionCode", "9"}}});
  app->updateRequests.front().first({{"data", fw}});
  EXPECT_EQ(WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->otaList(), fw);

  // The link drops the record; a new mouse report comes in.
  WLUserInfoData::sharedWLUserInfoData().setMouseInfoItem(nullptr);
  WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setSn("SN1");
  platform::NotificationCenter::defaultCenter().post("RefreshViewNotification");
  EXPECT_EQ(WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->otaList(), fw);
  ASSERT_EQ(app->updateRequests.size(), 2u);  // fetched again
  // The fresh list replaces the kept one; it raises no application alert.
  const json fresh = json::array({{{"Desc", "Bravik_DESKMATE_Tolvix_AI_Mouse_12"}, {"VersionCode", "10"}},
                                  {{"Desc", "Bravik_DESKMATE_Mac"}, {"VersionCode", 999}, {"DownloadURL", "https://x/y"}}});
  const size_t alerts = Alert::shownAlerts().size();
  app->updateRequests.back().first({{"data", fresh}});
  testenv::runUntilIdle();
  EXPECT_EQ(WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->otaList(), json::array({fresh[0]}));
  EXPECT_EQ(Alert::shownAlerts().size(), alerts);
}

TEST_F(StartUp, AReopenAndTheOpenKeyMakeTheHomeWindowKeyFrontAndActivateTheApplication) {
  launch();
  auto home = app->homeWc->window();
  auto other = std::make_shared<Window>(Rect{0, 0, 200, 100}, StyleMask::titled);
  struct Case {
    const char* name;
    std::function<void()> before;
    std::function<void()> open;
  };
  const std::function<void()> hidden = [&] {
    home->orderOut();
    Workspace::shared().setFrontmostApplication({"org.other", "Other", 42});
  };
  const std::function<void()> behindAnother = [&] {
    other->makeKeyAndOrderFront();
    Workspace::shared().setFrontmostApplication({"org.other", "Other", 42});
  };
  const std::function<void()> reopen = [&] { app->reopen(); };
  const std::function<void()> openKey = [] { platform::NotificationCenter::defaultCenter().post("OpenAppNotification"); };
  const Case cases[] = {
      {"reopen, window hidden", hidden, reopen},
      {"reopen, window behind another application", behindAnother, reopen},
      {"open key, window hidden", hidden, openKey},
      {"open key, window behind another application", behindAnother, openKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    ASSERT_FALSE(Application::shared().isActive());
    const size_t requests = Application::shared().activationRequests().size();
    c.open();
    testenv::runUntilIdle();
    EXPECT_TRUE(home->isVisible());
    EXPECT_TRUE(home->isKeyWindow());
    EXPECT_EQ(WindowServer::shared().orderedWindows().front(), home);
    ASSERT_EQ(Application::shared().activationRequests().size(), requests + 1);
    EXPECT_TRUE(Application::shared().activationRequests().back());  // ignoring other applications
    EXPECT_TRUE(Application::shared().isActive());
  }
}

TEST_F(StartUp, HooksReopenOpenAppAndRelaunch) {
  launch();
  auto home = app->homeWc->window();
  EXPECT_EQ(WLShellHooks::shared().homeWindowOrNull(), home);
  ASSERT_TRUE(AppUpdateWindowController::homeWindow);
  EXPECT_EQ(AppUpdateWindowController::homeWindow(), home);

  // The dispatcher's key functions reach the home window and the screen-region overlay.
  ASSERT_NE(app->pressActions, nullptr);
  app->pressActions->showScreenRegionSelector();
  EXPECT_EQ(app->shows, 1);
  app->pressActions->closeHomeWindow();
  EXPECT_FALSE(home->isVisible());

  EXPECT_TRUE(app->applicationShouldHandleReopen(true));
  EXPECT_FALSE(home->isVisible());
  EXPECT_TRUE(app->applicationShouldHandleReopen(false));
  EXPECT_TRUE(home->isVisible());

  home->orderOut();
  platform::NotificationCenter::defaultCenter().post("OpenAppNotification");
  EXPECT_TRUE(home->isKeyWindow());

  app->exitApp();
  EXPECT_TRUE(Workspace::shared().commands().empty());
  // The settings page's cache clearing relaunches through the bridge's hook.
  ASSERT_TRUE(ApplicationManager::sharedApplicationManager().hooks.relaunch);
  size_t launchedBeforeRelease = 99;
  app->services.releaseInstance = [&] { launchedBeforeRelease = Workspace::shared().commands().size(); };
  ApplicationManager::sharedApplicationManager().hooks.relaunch();
  EXPECT_TRUE(app->toRelaunch);
  EXPECT_EQ(launchedBeforeRelease, 0u);  // the new instance finds no instance to hand over to
  ASSERT_EQ(Workspace::shared().commands().size(), 1u);
  const auto argv = Workspace::shared().commands().front();
  EXPECT_EQ(argv.front(), fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()), (std::vector<std::string>{"--headless", "a b"}));
  EXPECT_EQ(app->terminations, 2);
}

TEST_F(StartUp, StoreCheck) {
  launch();
  // No lookup address: no update source, and nothing is asked. The settings page
  // starts the check through the bridge's hook.
  ApplicationManager::sharedApplicationManager().hooks.checkAppVersion([] {});
  EXPECT_TRUE(testenv::logContains("没有更新来源"));

  fakeservers::FakeHttpServer store;
  store.on("GET", "/lookup", fakeservers::Reply::json({{"results", json::array({{{"version", "1.0.10"}}})}}));
  platform::Settings::shared().setForTesting(
      {{"store", {{"lookupAddress", store.url()}, {"appId", "42"}, {"pageAddress", "https://store.example"}}}});
  CheckVersionHelper::checkAppVersion();
  EXPECT_EQ(store.count("/lookup"), 0u);  // asynchronous: nothing waited for yet
  const size_t before = Alert::shownAlerts().size();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return Alert::shownAlerts().size() > before; }, 5));
  EXPECT_EQ(store.last("/lookup").param("id"), "42");
  Alert::shownAlerts().back()->pressButtonAtIndex(0);
  EXPECT_EQ(Workspace::shared().openedURLs().back(), "https://store.example/app/id42?mt=8");

  struct Case {
    const char* name;
    json reply;
    bool alert;
    const char* log;
  };
  const Case cases[] = {
      {"store 1.0 is not newer than 1.0.0", {{"results", json::array({{{"version", "1.0"}}})}}, false, "不需要更新"},
      {"two-digit minor is newer", {{"results", json::array({{{"version", "1.10"}}})}}, true, nullptr},
      {"store 0.10.0", {{"results", json::array({{{"version", "0.10.0"}}})}}, false, "不需要更新"},
      {"not listed", {{"results", json::array()}}, false, "未上架"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::clearLog();
    const size_t n = Alert::shownAlerts().size();
    CheckVersionHelper::handleLookupReply(c.reply);
    EXPECT_EQ(Alert::shownAlerts().size() > n, c.alert);
    if (c.log) { EXPECT_TRUE(testenv::logContains(c.log)); }
  }
  EXPECT_TRUE(WLToastManager::sharedWLToastManager().window()->isVisible());
  EXPECT_EQ(WLToastManager::sharedWLToastManager().textBtn->title,
            PLWLocalizedString::plwAppLocalizedString("当前已是最新版本"));
}

TEST(Program, HeadlessStartsLogsEveryStepAndStopsOnSigterm) {
  const fs::path home = testenv::home() / "program";
  fs::remove_all(home);
  fs::create_directories(home);
  const std::string homeVar = "ORVANE_HOME=" + home.string();
  std::vector<std::string> env{homeVar, "HOME=" + home.string(), "PATH=/usr/bin:/bin"};
  for (const char* name : {"ORVANE_RESOURCES", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = ORVANE_PROGRAM, flag = "--headless";
  char* argv[] = {program.data(), flag.data(), nullptr};

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  // Not a terminal: from step 2 on the log goes to the log file; step 1 logs here.
  const fs::path out = home / "stdout.txt";
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &files, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&files);

  auto logText = [&] {
    std::string all = slurp(out);
    std::error_code ec;
    for (fs::directory_iterator it(home / "Documents" / "Log", ec), end; !ec && it != end; it.increment(ec))
      all += slurp(it->path());
    return all;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (logText().find("start-up done") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string text = logText();
  for (const char* step : {"start-up 1:", "start-up 2:", "start-up 3:", "start-up 4:", "start-up 5:", "start-up 6:",
                           "start-up 7:", "start-up 8:", "start-up 9:", "start-up 10:", "start-up 11:", "start-up done",
                           "headless"})
    EXPECT_NE(text.find(step), std::string::npos) << step;
  EXPECT_NE(text.find("macOS 日志\n\n"), std::string::npos);

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  pid_t done = 0;
  const auto stopBy = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < stopBy)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "orvane did not stop within a second of SIGTERM";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(logText().find("Orvane stopped"), std::string::npos);
}

#include <gtest/gtest.h>

#include "config/DeviceConfigManger.h"
#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "device/AppUpdateWindowController.h"
#include "foundation/WLShellHooks.h"
#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/ui/ui.h"
#include "platform/user_defaults.h"
#include "shell/AppOtherSettingWindow.h"
#include "shell/HomeViewController.h"
#include "shell/LocalHtmlManager.h"
#include "shell/HomeViewController.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/test_env.h"

using namespace platform::ui;
namespace fs = std::filesystem;
using platform::json;

namespace {

DeviceConfigModel tab(const std::string& code, const std::string& url = "", int64_t hidden = 0) {
  DeviceConfigModel m;
  m.tabCode = code;
  m.url = url;
  m.hidden = hidden;
  return m;
}

class HomeWindow : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    HomePageViews::maker = nullptr;
    HomePageMenuView::tabListSource = [this] { return tabs; };
    HomeViewController::tokenRequest = [this](const json& p, PPSuccess ok, PPFailure fail) {
      tokenParameters.push_back(p);
      platform::MainQueue::post([this, ok, fail] {
        if (tokenReply.is_null()) fail(platform::Error{"test", 1, "refused"});
        else ok(tokenReply);
      });
    };
  }
  void TearDown() override {
    HomePageMenuView::resetForTesting();
    HomeViewController::resetForTesting();
    ShellTest::TearDown();
  }

  std::shared_ptr<HomeViewController> open(bool consent = true) {
    platform::UserDefaults::standard().setBool("privateStatus", consent);
    wc = std::make_shared<HomeWindowController>();
    wc->showWindow();
    return wc->homeVc();
  }
  void connect(const std::string& sn = "SN1", int64_t mode = 1, int64_t model = 12) {
    auto r = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
    r->setSn(sn);
    r->setDeviceConnectionMode(mode);
    r->setDeviceNum(model);
  }
  void refresh() {
    platform::NotificationCenter::defaultCenter().post("RefreshViewNotification");
    testenv::runUntilIdle();
  }
  static std::string url(const std::shared_ptr<HomePageView>& p) {
    return p->webView()->url();
  }
  static bool shown(const std::shared_ptr<HomePageView>& p) { return !p->view()->isHiddenOrHasHiddenAncestor(); }
  size_t overlaysIn(HomeViewController& vc) {
    size_t n = 0;
    // Every subview that is neither the top bar, the menu nor a page of the list.
    for (const auto& v : vc.view()->subviews()) {
      bool known = v == vc.topView.lock() || std::dynamic_pointer_cast<HomeMenuView>(v) != nullptr;
      for (const auto& page : vc.webViewList) known = known || v == page->view();
      if (!known) ++n;
    }
    return n;
  }

  std::vector<DeviceConfigModel> tabs{tab("dev"), tab("ai1", "https://a.example/x?token=secret"),
                                      tab("ai2", "https://b.example/y")};
  std::vector<json> tokenParameters;
  json tokenReply;
  std::shared_ptr<HomeWindowController> wc;
};

}  // namespace

TEST_F(HomeWindow, WindowAndLayout) {
  auto vc = open();
  auto w = wc->window();
  EXPECT_EQ(w->styleMask(), StyleMask::titled | StyleMask::closable | StyleMask::miniaturizable);
  const Rect screen = Screen::mainScreen().frame;
  EXPECT_EQ(w->contentView()->frame().size, (Size{screen.size.width * 0.8, screen.size.height * 0.7}));
  EXPECT_EQ(w->frame().midX(), Screen::mainScreen().visibleFrame.midX());
  EXPECT_TRUE(w->movableByWindowBackground);
  EXPECT_EQ(w->contentViewController(), vc);

  const Size s = vc->view()->frame().size;
  EXPECT_EQ(vc->deviceView->view()->frame(), (Rect{0, 0, s.width, s.height - 60}));
  EXPECT_EQ(url(vc->deviceView), LocalHtmlManager::noDevicePaths());
  EXPECT_TRUE(vc->addBtn.lock()->isHidden());
  // The usage statistics run in this first page.
  EXPECT_NE(DeviceConfigManger::sharedDeviceConfigManger().webView(), nullptr);

  // Maximise fills the visible frame; again restores 0.8 x 0.7 of the screen, centred.
  vc->maxBtn.lock()->performClick();
  EXPECT_EQ(w->frame(), Screen::mainScreen().visibleFrame);
  vc->maxBtn.lock()->performClick();
  EXPECT_EQ(w->frame().size, (Size{screen.size.width * 0.8, screen.size.height * 0.7}));
  EXPECT_EQ(w->frame().midX(), Screen::mainScreen().visibleFrame.midX());

  // The menu: 160 x 132, top 70 below the top, right edge 45 in; toggled by settings.
  vc->settingBtn.lock()->performClick();
  auto menu = vc->menuView();
  const Size s2 = vc->view()->frame().size;
  EXPECT_EQ(menu->frame(), (Rect{s2.width - 205, s2.height - 202, 160, 132}));
  EXPECT_FALSE(menu->isHidden());
  vc->settingBtn.lock()->performClick();
  EXPECT_TRUE(menu->isHidden());

  vc->closeBtn.lock()->performClick();
  EXPECT_FALSE(w->isVisible());
}

TEST_F(HomeWindow, DevicePagesTabsAndSelection) {
  auto vc = open();
  std::weak_ptr<WebView> firstPage = vc->deviceView->webView();
  connect();
  tokenReply = {{"resp_code", 0}, {"datas", "TOKEN-1"}};
  refresh();
  EXPECT_EQ(vc->webToken, "TOKEN-1");
  EXPECT_EQ(WLUserInfoData::sharedWLUserInfoData().userToken(), "TOKEN-1");
  ASSERT_EQ(vc->webViewList.size(), 3u);
  EXPECT_EQ(url(vc->webViewList[0]), LocalHtmlManager::deviceUrl(0));
  EXPECT_EQ(url(vc->webViewList[1]), "https://a.example/x?token=secret");
  EXPECT_EQ(vc->webViewList[2]->requestTimeout, 30);
  EXPECT_FALSE(testenv::logContains("secret"));
  EXPECT_TRUE(shown(vc->webViewList[0]));
  EXPECT_FALSE(shown(vc->webViewList[1]));
  // The usage statistics still run in the first page, now off screen.
  DeviceConfigManger::sharedDeviceConfigManger().webView()->evaluateJavaScript("sendStatEvent('x',{});", nullptr);
  auto page = firstPage.lock();
  ASSERT_NE(page, nullptr);
  EXPECT_NE(vc->deviceView->webView(), page);
  ASSERT_FALSE(page->evaluatedScripts().empty());
  EXPECT_EQ(page->evaluatedScripts().back(), "sendStatEvent('x',{});");

  // Tag 242 shows the second AI tab alone.
  vc->topTabAction(242);
  EXPECT_FALSE(shown(vc->webViewList[0]));
  EXPECT_FALSE(shown(vc->webViewList[1]));
  EXPECT_TRUE(shown(vc->webViewList[2]));

  // "OpenAppNotification" selects the first visible AI tab in the bar and its page.
  platform::NotificationCenter::defaultCenter().post("OpenAppNotification");
  EXPECT_EQ(vc->tabIndex, 241);
  EXPECT_TRUE(shown(vc->webViewList[1]));

  // After a rebuild the bar and the shown page agree: the device tab.
  tabs.push_back(tab("ai3", "https://c.example/"));
  platform::NotificationCenter::defaultCenter().post("AddAiTabNotification");
  ASSERT_EQ(vc->webViewList.size(), 4u);
  EXPECT_EQ(vc->topBarView()->currBtn->tag, 240);
  EXPECT_EQ(vc->tabIndex, 240);
  EXPECT_TRUE(shown(vc->webViewList[0]));
  for (size_t i = 1; i < 4; ++i) EXPECT_FALSE(shown(vc->webViewList[i])) << i;

  vc->topTabAction(242);
  platform::NotificationCenter::defaultCenter().post("RefreshLanguageNotification");
  EXPECT_EQ(vc->topBarView()->currBtn->tag, 240);
  EXPECT_TRUE(shown(vc->deviceView));
  EXPECT_FALSE(shown(vc->webViewList[2]));

  // The mouse goes away: the page without a device, no tabs, no AI pages.
  connect("");
  refresh();
  EXPECT_EQ(vc->webViewList.size(), 1u);
  EXPECT_EQ(url(vc->deviceView), LocalHtmlManager::noDevicePaths());
  EXPECT_TRUE(vc->topBarView()->contentView->subviews().empty());

  // A language change without a mouse keeps the page that says so.
  platform::NotificationCenter::defaultCenter().post("RefreshLanguageNotification");
  EXPECT_EQ(vc->webViewList.size(), 1u);
  EXPECT_EQ(url(vc->deviceView), LocalHtmlManager::noDevicePaths());
  EXPECT_TRUE(shown(vc->deviceView));
}

TEST_F(HomeWindow, TheOpenKeysTabShowsAFailurePageWithTheAddressAndARetry) {
  PLWLocalizedString::setUILanguageCodeSource([] { return std::string("en"); });
  tabs = {tab("dev"), tab("ai1", "https://a.example/x?token=secret"), tab("ai2", "")};
  auto vc = open();
  connect();
  refresh();
  ASSERT_EQ(vc->webViewList.size(), 3u);
  platform::NotificationCenter::defaultCenter().post("OpenAppNotification");
  auto page = vc->webViewList[1];
  ASSERT_TRUE(shown(page));

  // The page does not load (no network, a host that does not answer, the time-out).
  page->webView()->failLoadFromPage(platform::Error{"WebKitNetworkError", 2, "could not resolve a.example"});
  testenv::runUntilIdle();
  const std::string failure = url(page);
  EXPECT_TRUE(LocalHtmlManager::isLocalPageAddress(failure)) << failure;
  EXPECT_NE(failure.find("/common/load_failed.html#"), std::string::npos) << failure;
  EXPECT_TRUE(fs::is_regular_file(platform::AppPaths::resources() / "common" / "load_failed.html"));
  // The texts are localised; the address shows without its query, the retry loads it whole.
  EXPECT_NE(failure.find("title=The%20page%20could%20not%20be%20loaded"), std::string::npos) << failure;
  EXPECT_NE(failure.find("retry=Try%20again"), std::string::npos) << failure;
  EXPECT_NE(failure.find("address=https%3A%2F%2Fa.example%2Fx&"), std::string::npos) << failure;
  EXPECT_NE(failure.find("target=https%3A%2F%2Fa.example%2Fx%3Ftoken%3Dsecret"), std::string::npos) << failure;
  EXPECT_TRUE(shown(page));
  EXPECT_FALSE(testenv::logContains("secret"));

  // The failure page itself failing is left alone (no loop).
  page->webView()->failLoadFromPage(platform::Error{"WebKitNetworkError", 2, "again"});
  testenv::runUntilIdle();
  EXPECT_EQ(url(page), failure);
  // The retry navigates back to the address.
  EXPECT_TRUE(page->webView()->navigateFromPage("https://a.example/x?token=secret"));
  EXPECT_EQ(url(page), "https://a.example/x?token=secret");

  // A tab without an address says so at once; a local page that fails keeps its address.
  EXPECT_NE(url(vc->webViewList[2]).find("/common/load_failed.html#"), std::string::npos);
  vc->deviceView->webView()->failLoadFromPage(platform::Error{"test", 1, "gone"});
  testenv::runUntilIdle();
  EXPECT_EQ(url(vc->deviceView), LocalHtmlManager::deviceUrl(0));
  PLWLocalizedString::setUILanguageCodeSource(nullptr);
}

TEST_F(HomeWindow, DeviceToken) {
  auto vc = open();
  struct Case {
    int64_t mode;
    bool byUuid;
  };
  const Case cases[] = {{2, true}, {1, false}, {3, false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    connect("SN" + std::to_string(n++), c.mode, 12);
    refresh();
    const json& p = tokenParameters.back();
    EXPECT_EQ(p["model"], "12");
    EXPECT_EQ(p["sn"], "SN" + std::to_string(n - 1));
    EXPECT_EQ(p.contains("uuid"), c.byUuid);
    EXPECT_EQ(p.contains("vid"), !c.byUuid);
    if (!c.byUuid) { EXPECT_EQ(p["vid"], "0x0000"); }  // no open USB device
  }

  tokenReply = {{"resp_code", 0}, {"datas", "GOOD"}};
  connect("SN-A");
  refresh();
  ASSERT_EQ(vc->webToken, "GOOD");
  // Refused and failed requests keep the token and still build the pages.
  const json refused[] = {json{{"resp_code", 1}, {"datas", "BAD"}}, json{{"resp_code", "0x"}, {"datas", "BAD"}}, json()};
  for (const auto& reply : refused) {
    tokenReply = reply;
    connect("SN-" + reply.dump());
    refresh();
    EXPECT_EQ(vc->webToken, "GOOD");
    EXPECT_EQ(vc->webViewList.size(), 3u);
    EXPECT_EQ(url(vc->deviceView), LocalHtmlManager::deviceUrl(0));
  }
}

TEST_F(HomeWindow, UnchangedReportKeepsThePages) {
  auto vc = open();
  connect();
  refresh();
  ASSERT_EQ(tokenParameters.size(), 1u);
  auto page = vc->deviceView;
  // A battery report changes nothing that the pages show.
  WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setPower(55);
  refresh();
  EXPECT_EQ(tokenParameters.size(), 1u);
  EXPECT_EQ(vc->deviceView, page);
  // Another firmware version is a change.
  WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setSoftwareVersion("7");
  refresh();
  EXPECT_EQ(tokenParameters.size(), 2u);
  EXPECT_NE(vc->deviceView, page);
}

TEST_F(HomeWindow, PrivacyOverlay) {
  auto vc = open(false);
  // Shown from the start, with no mouse, over the page without a device.
  ASSERT_NE(vc->privacyView, nullptr);
  EXPECT_EQ(overlaysIn(*vc), 1u);
  EXPECT_EQ(vc->view()->subviews().back(), vc->privacyView->view());
  EXPECT_EQ(vc->privacyView->view()->frame(), vc->deviceView->view()->frame());

  // Every page is a web view of its own, drawn over the overlay's dimming: no page that
  // shows may share a pixel with the privacy page (it would sit on the page's text).
  const auto privacyPage = [&] {
    auto page = vc->privacyView->webView();
    return page->superview()->convertRectTo(page->frame(), vc->view().get());
  };
  const auto noPageUnderThePrivacyPage = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_GT(privacyPage().size.width, 0);
    for (const auto& page : vc->webViewList) {
      if (!shown(page)) continue;
      const Rect r = page->webView()->superview()->convertRectTo(page->webView()->frame(), vc->view().get());
      EXPECT_FALSE(r.intersects(privacyPage())) << url(page);
    }
  };
  noPageUnderThePrivacyPage("first start");

  // Refreshes keep the one overlay and change nothing else.
  connect();
  refresh();
  refresh();
  EXPECT_EQ(overlaysIn(*vc), 1u);
  EXPECT_TRUE(tokenParameters.empty());
  EXPECT_EQ(url(vc->deviceView), LocalHtmlManager::noDevicePaths());
  noPageUnderThePrivacyPage("refreshed");

  // A language change rebuilds the pages below the overlay.
  platform::NotificationCenter::defaultCenter().post("RefreshLanguageNotification");
  EXPECT_EQ(vc->view()->subviews().back(), vc->privacyView->view());
  noPageUnderThePrivacyPage("language changed");
  vc->topTabAction(HomePageMenuView::kFirstTag);
  noPageUnderThePrivacyPage("device tab chosen");

  platform::UserDefaults::standard().setBool("privateStatus", true);
  platform::NotificationCenter::defaultCenter().post("PrivateStatusCloseNotification");
  testenv::runUntilIdle();
  EXPECT_EQ(overlaysIn(*vc), 0u);
  EXPECT_EQ(vc->privacyView, nullptr);
  EXPECT_EQ(tokenParameters.size(), 1u);  // the refresh after closing asked for the token
  EXPECT_TRUE(shown(vc->deviceView));  // the device page is back once consent is given
}

TEST_F(HomeWindow, MenuAndAddButtonOpenPages) {
  auto vc = open();
  const struct {
    int64_t tag;
    uint64_t page;
  } cases[] = {{100, 1}, {101, 2}, {102, 3}, {105, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    vc->menuView()->setHidden(false);
    vc->menuOperationWith(c.tag);
    ASSERT_NE(vc->otherSetWindow, nullptr);
    EXPECT_EQ(vc->otherSetWindow->webView->url(), LocalHtmlManager::deviceUrl(c.page));
    EXPECT_TRUE(vc->otherSetWindow->window()->isVisible());
    EXPECT_TRUE(vc->menuView()->isHidden());
  }
  vc->rightButtonAction(*vc->addBtn.lock());
  EXPECT_EQ(vc->otherSetWindow->webView->url(), LocalHtmlManager::deviceUrl(4));
}

TEST_F(HomeWindow, FirmwarePrompt) {
  auto vc = open();
  auto record = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  struct Case {
    const char* name;
    int64_t model;
    const char* firmware;
    json entry;
    bool cancelled;
    bool opens;
  };
  const Case cases[] = {
      {"newer, model 13 in Desc", 13, "5", {{"Desc", "fw_13"}, {"VersionCode", "6"}}, false, true},
      {"Desc 13 matches model 1", 1, "5", {{"Desc", "fw_13"}, {"VersionCode", 6}}, false, true},
      {"Desc 13 matches model 3", 3, "5", {{"Desc", "fw_13"}, {"VersionCode", "6"}}, false, true},
      {"other model", 7, "5", {{"Desc", "fw_13"}, {"VersionCode", "6"}}, false, false},
      {"same version", 13, "6", {{"Desc", "fw_13"}, {"VersionCode", "6"}}, false, false},
      {"no VersionCode", 13, "5", {{"Desc", "fw_13"}}, false, false},
      {"declined before", 13, "5", {{"Desc", "fw_13"}, {"VersionCode", "6"}}, true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (vc->updatetWindow) vc->updatetWindow->window()->orderOut();
    platform::UserDefaults::standard().setBool(AppUpdateWindowController::kCancelKey, c.cancelled);
    connect("SN" + std::to_string(n++), 1, c.model);
    record = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
    record->setSoftwareVersion(c.firmware);
    record->setOtaList(json::array({c.entry}));
    refresh();
    const bool visible = vc->updatetWindow && vc->updatetWindow->window()->isVisible();
    EXPECT_EQ(visible, c.opens);
  }
  // Declined before: the bridge's request still opens it.
  platform::NotificationCenter::defaultCenter().post("UpgradeFirmwareNotification");
  EXPECT_TRUE(vc->updatetWindow->window()->isVisible());
}

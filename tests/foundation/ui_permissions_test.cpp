#include "tests/foundation/ui_fixture.h"

using namespace platform::ui;

namespace {

struct FakeWebWindow : WLSecondaryWebWindow {
  std::shared_ptr<Window> win = std::make_shared<Window>(Rect{0, 0, 750, 500}, StyleMask::titled);
  int shows = 0;
  std::vector<std::string> urls;
  std::shared_ptr<Window> window() override { return win; }
  void showWindow(const void*) override {
    ++shows;
    win->makeKeyAndOrderFront();
  }
  void setUrl(const std::string& address) override { urls.push_back(address); }
};

class Permission : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    auto& hooks = WLShellHooks::shared();
    hooks.deviceUrl = [](uint64_t page) { return "file:///res/common/index.html#page" + std::to_string(page); };
    hooks.makeOtherSettingWindow = [this] {
      made.push_back(std::make_shared<FakeWebWindow>());
      return made.back();
    };
    home = std::make_shared<Window>(Rect{0, 0, 800, 600}, StyleMask::titled);
    home->makeKeyAndOrderFront();
    hooks.homeWindow = [this] { return home; };
  }
  std::vector<std::shared_ptr<FakeWebWindow>> made;
  std::shared_ptr<Window> home;
};

}  // namespace

TEST_F(Permission, EachCheckReadsItsState) {
  struct Case {
    const char* name;
    std::function<void()> set;
    uint64_t index;
    bool want;
  };
  const Case cases[] = {
      {"bluetooth not determined", [] { Permissions::setBluetoothAuthorizationRaw(0); }, 0, false},
      {"bluetooth restricted", [] { Permissions::setBluetoothAuthorizationRaw(1); }, 0, false},
      {"bluetooth denied", [] { Permissions::setBluetoothAuthorizationRaw(2); }, 0, false},
      {"bluetooth allowed always", [] { Permissions::setBluetoothAuthorizationRaw(3); }, 0, true},
      {"bluetooth other value", [] { Permissions::setBluetoothAuthorizationRaw(7); }, 0, true},
      {"microphone denied", [] { Permissions::setMicrophone(CaptureAuthorization::denied); }, 1, false},
      {"microphone not determined", [] { Permissions::setMicrophone(CaptureAuthorization::notDetermined); }, 1, false},
      {"microphone authorised", [] { Permissions::setMicrophone(CaptureAuthorization::authorized); }, 1, true},
      {"speech restricted", [] { Permissions::setSpeechRecognition(SpeechAuthorization::restricted); }, 2, false},
      {"speech authorised", [] { Permissions::setSpeechRecognition(SpeechAuthorization::authorized); }, 2, true},
      {"accessibility untrusted", [] { Permissions::setAccessibilityTrusted(false); }, 3, false},
      {"accessibility trusted", [] { Permissions::setAccessibilityTrusted(true); }, 3, true},
      {"screen recording refused", [] { Permissions::setScreenRecordingAllowed(false); }, 4, false},
      {"screen recording allowed", [] { Permissions::setScreenRecordingAllowed(true); }, 4, true},
      {"index 5, everything refused", [] { Permissions::setScreenRecordingAllowed(false); }, 5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Permissions::resetForTesting();
    c.set();
    EXPECT_EQ(WLAuthorizeManager::checkSystemPermission(c.index), c.want);
  }
}

TEST_F(Permission, ChecksOnlyQuery) {
  Permissions::setAccessibilityTrusted(false);
  Permissions::setScreenRecordingAllowed(false);
  EXPECT_FALSE(WLAuthorizeManager::auxiliaryAuthorize());
  EXPECT_TRUE(testenv::logContains("auxiliaryAuthorize == 0"));
  EXPECT_TRUE(KeyEventPoster::posted().empty());  // no stray Help key
  EXPECT_FALSE(testenv::logContains("模拟单击键盘事件"));
  EXPECT_EQ(Permissions::accessibilityPrompts(), 1);  // the system's own prompt only

  EXPECT_FALSE(WLAuthorizeManager::isScreenRecordingAllowed());
  Permissions::setAccessibilityTrusted(true);
  EXPECT_TRUE(WLAuthorizeManager::auxiliaryAuthorize());
  EXPECT_TRUE(testenv::logContains("auxiliaryAuthorize == 1"));
  EXPECT_EQ(Permissions::accessibilityPrompts(), 1);
  testenv::runUntilIdle();
  EXPECT_TRUE(made.empty());  // a single check opens nothing
}

TEST_F(Permission, HelpKeyIsPressedAndReleased) {
  WLAuthorizeManager::openAuxiliaryAuthorize();
  EXPECT_EQ(KeyEventPoster::posted(), (std::vector<PostedKeyEvent>{{114, true, 0, EventTap::hid},
                                                                    {114, false, 0, EventTap::hid}}));
  EXPECT_TRUE(testenv::logContains("模拟单击键盘事件"));
}

TEST_F(Permission, AllChecksRunAndOneSharedPageWindowComesToTheFront) {
  Permissions::setMicrophone(CaptureAuthorization::denied);
  Permissions::setAccessibilityTrusted(false);
  EXPECT_FALSE(WLAuthorizeManager::checkAllSystemPermission());
  EXPECT_TRUE(testenv::logContains("auxiliaryAuthorize == 0"));  // checks after the failing one still ran
  EXPECT_TRUE(made.empty());  // opened on the main queue, not inside the check
  testenv::runUntilIdle();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]->urls, (std::vector<std::string>{"file:///res/common/index.html#page5"}));
  EXPECT_EQ(made[0]->shows, 1);

  auto other = std::make_shared<Window>(Rect{0, 0, 100, 100}, StyleMask::titled);
  other->makeKeyAndOrderFront();
  EXPECT_FALSE(WLAuthorizeManager::checkAllSystemPermission());
  WLAuthorizeManager::openAuthWebView();
  testenv::runUntilIdle();
  EXPECT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]->shows, 3);
  EXPECT_TRUE(made[0]->win->isKeyWindow());
  EXPECT_EQ(WindowServer::shared().orderIndex(made[0]->win.get()), 0);
  EXPECT_EQ(WLAuthorizeManager::sharedWLAuthorizeManager().window(), made[0]);

  Permissions::resetForTesting();
  EXPECT_TRUE(WLAuthorizeManager::checkAllSystemPermission());
  testenv::runUntilIdle();
  EXPECT_EQ(made[0]->shows, 3);
}

TEST_F(Permission, WithoutTheShellThePageIsLoggedNotOpened) {
  WLShellHooks::resetForTesting();
  WLAuthorizeManager::openAuthWebView();
  testenv::runUntilIdle();
  EXPECT_TRUE(testenv::logContains("permission page: no web window"));
}

TEST_F(Permission, SettingsPanes) {
  for (uint64_t i = 0; i <= 5; ++i) WLAuthorizeManager::openSystemAuthority(i);
  EXPECT_TRUE(Workspace::shared().openedURLs().empty());  // on the main queue
  testenv::runUntilIdle();
  EXPECT_EQ(Workspace::shared().openedURLs(),
            (std::vector<std::string>{
                "x-apple.systempreferences:com.apple.preference.security?Privacy_Bluetooth",
                "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone",
                "x-apple.systempreferences:com.apple.preference.security?Privacy_SpeechRecognition",
                "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility",
                "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture",
            }));
  EXPECT_EQ(Workspace::shared().commands()[0][0], "xdg-open");
}

TEST_F(Permission, RequestAnswersAreOnlyLogged) {
  Permissions::setSpeechRecognition(SpeechAuthorization::notDetermined);
  Permissions::setMicrophone(CaptureAuthorization::denied);
  WLAuthorizeManager::requestSpeechRecognitionAuthorization();
  WLAuthorizeManager::requestMicrophoneAuthorization();
  testenv::runUntilIdle();
  EXPECT_TRUE(testenv::logContains("User granted speech recognition authorization."));
  EXPECT_TRUE(testenv::logContains("Microphone access denied"));
  EXPECT_EQ(Permissions::microphonePrompts(), 0);  // already decided: no prompt
  EXPECT_TRUE(made.empty());
}

TEST_F(Permission, DenialSheetsOpenTheirPaneOnTheFirstButton) {
  struct Case {
    const char* name;
    void (*show)();
    const char* title;
    const char* pane;
  };
  const Case cases[] = {
      {"microphone", WLAuthorizeManager::doNotHaveMicrophonePermission,
       "抱歉，我们检测到您未授权麦克风使用权限，语言识别功能将不能使用！", "Privacy_Microphone"},
      {"speech", WLAuthorizeManager::showNoAllowRecognization,
       "抱歉，我们检测到您未授权语音识别权限，语言识别功能将不能使用！", "Privacy_SpeechRecognition"},
      {"accessibility", WLAuthorizeManager::showAccessibilityStateCloseTips, "抱歉，我们检测到您未授权辅助功能权限",
       "Privacy_Accessibility"},
  };
  PLWLocalizedString::setUILanguageCodeSource([] { return std::string("zh-Hans"); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace::shared().resetForTesting();
    c.show();
    testenv::runUntilIdle();
    auto alerts = Alert::shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    auto a = alerts[0];
    EXPECT_EQ(home->attachedSheet(), a->window().get());
    EXPECT_EQ(a->messageText, c.title);
    EXPECT_EQ(a->alertStyle, AlertStyle::informational);
    EXPECT_EQ(a->buttonTitles(), (std::vector<std::string>{"重新授权", "不使用"}));
    a->pressButton("不使用");
    testenv::runUntilIdle();
    EXPECT_TRUE(Workspace::shared().openedURLs().empty());

    c.show();
    DialogScript::answerNextAlert(1000);
    testenv::runUntilIdle();
    ASSERT_EQ(Workspace::shared().openedURLs().size(), 1u);
    EXPECT_NE(Workspace::shared().openedURLs()[0].find(c.pane), std::string::npos);
  }
  // Localised through the UI language.
  PLWLocalizedString::setUILanguageCodeSource([] { return std::string("en"); });
  WLAuthorizeManager::doNotHaveMicrophonePermission();
  testenv::runUntilIdle();
  ASSERT_EQ(Alert::shownAlerts().size(), 1u);
  EXPECT_EQ(Alert::shownAlerts()[0]->buttonTitles(), (std::vector<std::string>{"Authorize again", "Not now"}));
}

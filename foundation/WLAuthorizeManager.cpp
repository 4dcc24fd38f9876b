#include "foundation/WLAuthorizeManager.h"

#include "foundation/PLWLocalizedString.h"
#include "foundation/WLAlertViewManager.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/event.h"
#include "platform/ui/permissions.h"
#include "platform/ui/workspace.h"

using namespace platform::ui;

namespace {
constexpr uint16_t kHelpKey = 114;
constexpr uint64_t kPermissionPage = 5;

const char* const kPanes[] = {
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Bluetooth",
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone",
    "x-apple.systempreferences:com.apple.preference.security?Privacy_SpeechRecognition",
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility",
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture",
};

std::string L(const char* key) { return PLWLocalizedString::plwAppLocalizedString(key); }

void showDenial(const char* title, const char* message, uint64_t pane) {
  WLAlertViewManager::showDoubleBtnAlertViewWithTitle(L(title), L(message), L("不使用"), L("重新授权"),
                                                      [pane](int64_t response) {
                                                        if (response == ModalResponse::firstButton)
                                                          WLAuthorizeManager::openSystemAuthority(pane);
                                                      });
}
}  // namespace

WLAuthorizeManager& WLAuthorizeManager::sharedWLAuthorizeManager() {
  static auto* m = new WLAuthorizeManager();
  return *m;
}

std::shared_ptr<WLSecondaryWebWindow> WLAuthorizeManager::window() {
  if (!window_) {
    auto& hooks = WLShellHooks::shared();
    if (hooks.makeOtherSettingWindow) window_ = hooks.makeOtherSettingWindow();
  }
  return window_;
}

std::string WLAuthorizeManager::paneAddress(uint64_t index) { return index <= 4 ? kPanes[index] : ""; }

bool WLAuthorizeManager::checkSystemPermission(uint64_t index) {
  switch (index) {
    case 0: return bleAuthorize();
    case 1: return microphoneAuthorize();
    case 2: return speechRecognitionAuthorize();
    case 3: return auxiliaryAuthorize();
    case 4: return isScreenRecordingAllowed();
    default: return true;
  }
}

bool WLAuthorizeManager::checkAllSystemPermission() {
  bool all = true;
  for (uint64_t i = 0; i <= 4; ++i) all = checkSystemPermission(i) && all;  // every check runs
  if (!all) openAuthWebView();
  return all;
}

bool WLAuthorizeManager::bleAuthorize() {
  int state = Permissions::bluetoothAuthorizationRaw();
  return !(state == 0 || state == 1 || state == 2);
}

bool WLAuthorizeManager::microphoneAuthorize() { return Permissions::microphone() == CaptureAuthorization::authorized; }

bool WLAuthorizeManager::speechRecognitionAuthorize() {
  return Permissions::speechRecognition() == SpeechAuthorization::authorized;
}

bool WLAuthorizeManager::auxiliaryAuthorize() {
  bool trusted = Permissions::accessibilityTrusted(/*prompt=*/true);
  WL_LOG("auxiliaryAuthorize == %d", trusted ? 1 : 0);
  return trusted;
}

bool WLAuthorizeManager::isScreenRecordingAllowed() { return Permissions::screenRecordingAllowed(); }

void WLAuthorizeManager::openAuxiliaryAuthorize() {
  KeyEventPoster::post({kHelpKey, true, 0, EventTap::hid});
  KeyEventPoster::post({kHelpKey, false, 0, EventTap::hid});
  WL_LOG("模拟单击键盘事件");
}

void WLAuthorizeManager::openAuthWebView() {
  platform::MainQueue::post([] {
    auto& hooks = WLShellHooks::shared();
    auto web = sharedWLAuthorizeManager().window();
    if (!web || !hooks.deviceUrl) {
      WL_LOG("permission page: no web window to show it in");
      return;
    }
    std::string address = hooks.deviceUrl(kPermissionPage);
    web->showWindow(&sharedWLAuthorizeManager());
    web->setUrl(address);
  });
}

void WLAuthorizeManager::openSystemAuthority(uint64_t index) {
  if (index > 4) return;
  std::string address = kPanes[index];
  platform::MainQueue::post([address] { Workspace::shared().openURL(address); });
}

void WLAuthorizeManager::requestSpeechRecognitionAuthorization() {
  Permissions::requestSpeechRecognitionAuthorization([](SpeechAuthorization status) {
    switch (status) {
      case SpeechAuthorization::notDetermined: WL_LOG("Speech recognition authorization not determined yet."); break;
      case SpeechAuthorization::denied: WL_LOG("User denied speech recognition authorization."); break;
      case SpeechAuthorization::restricted: WL_LOG("Speech recognition is restricted on this device."); break;
      case SpeechAuthorization::authorized: WL_LOG("User granted speech recognition authorization."); break;
    }
  });
}

void WLAuthorizeManager::requestMicrophoneAuthorization() {
  Permissions::requestMicrophoneAccess(
      [](bool granted) { WL_LOG("%s", granted ? "Microphone access granted" : "Microphone access denied"); });
}

void WLAuthorizeManager::doNotHaveMicrophonePermission() {
  showDenial("抱歉，我们检测到您未授权麦克风使用权限，语言识别功能将不能使用！",
             "请您在系统偏好设置-安全性与隐私-麦克风权限中找到Bravik Deskmate并勾选进行授权", 1);
}

void WLAuthorizeManager::showNoAllowRecognization() {
  showDenial("抱歉，我们检测到您未授权语音识别权限，语言识别功能将不能使用！",
             "请您在系统偏好设置-安全性与隐私-语音识别权限中找到Bravik Deskmate并勾选进行授权", 2);
}

void WLAuthorizeManager::showAccessibilityStateCloseTips() {
  platform::MainQueue::post([] {
    auto alert = Alert::make();
    alert->alertStyle = AlertStyle::informational;
    alert->messageText = L("抱歉，我们检测到您未授权辅助功能权限");
    alert->informativeText = L("请您在系统偏好设置-安全性与隐私-辅助功能权限中找到Bravik Deskmate并勾选进行授权");
    alert->addButtonWithTitle(L("重新授权"));
    alert->addButtonWithTitle(L("不使用"));
    auto home = WLShellHooks::shared().homeWindowOrNull();
    if (!home) WL_LOG("no home window: the alert stands on its own");
    alert->beginSheetModalForWindow(home.get(), [](int64_t response) {
      if (response == ModalResponse::firstButton) openSystemAuthority(3);
    });
  });
}

void WLAuthorizeManager::resetForTesting() { sharedWLAuthorizeManager().window_.reset(); }

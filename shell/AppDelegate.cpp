#include "shell/AppDelegate.h"

#include <unistd.h>

#include <filesystem>

#include "config/CloudFileManager.h"
#include "config/DeviceConfigManger.h"
#include "config/LanguageManger.h"
#include "config/PPReplyReader.h"
#include "config/PPStartupRequests.h"
#include "config/StatisticManager.h"
#include "config/WLUserInfoData.h"
#include "device/AppUpdateWindowController.h"
#include "device/BluetoothService.h"
#include "device/DeviceLinkStartup.h"
#include "device/UsbManager.h"
#include "foundation/PLWLocalizedString.h"
#include "foundation/WLAuthorizeManager.h"
#include "foundation/WLShellHooks.h"
#include "platform/log.h"
#include "platform/numbers.h"
#include "platform/login_items.h"
#include "platform/paths.h"
#include "platform/reachability.h"
#include "platform/runloop.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/menu.h"
#include "platform/ui/screen.h"
#include "platform/ui/workspace.h"
#include "platform/user_defaults.h"
#include "shell/AppOtherSettingWindow.h"
#include "shell/ApplicationManager.h"
#include "shell/CheckVersionHelper.h"
#include "shell/LocalHtmlManager.h"
#include "translate/ScreenRegionSelector.h"
#include "translate/TranslateFeatures.h"
#include "voice/SearchCmdManager.h"
#include "voice/VoicePressEvents.h"

using namespace platform::ui;
using platform::json;

namespace {
std::weak_ptr<AppDelegate> gShared;

constexpr const char* kOpenApp = "OpenAppNotification";
constexpr const char* kRefreshView = "RefreshViewNotification";

const char* netStatusText(int64_t s) {
  switch (s) {
    case -1: return "未知网络";
    case 0: return "没有网络(断网)";
    case 1: return "手机自带网络";
    case 2: return "WIFI";
    default: return "未知网络";
  }
}

// Keys kept over a version change: the privacy consent and the file targets of the
// voice keywords (under the bookmark prefix, or under their own address or path as
// earlier versions kept them).
bool keptOverVersionChange(const std::string& key) {
  return key == HomeViewController::kPrivateStatusKey || key.rfind(SearchCmdManager::kBookmarkPrefix, 0) == 0 ||
         key.rfind("file://", 0) == 0 || key.rfind('/', 0) == 0;
}

bool isHttps(const std::string& address) {
  std::string lower;
  for (char c : address) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.rfind("https://", 0) == 0 && address.size() > 8;
}
}  // namespace

AppDelegate::AppDelegate(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {
  services.serverSelection = [](std::function<void()> ended) { PPStartupRequests::nodeServerSelection(std::move(ended)); };
  services.startDeviceLinks = [] {
    startDeviceLinks();
    CloudFileManager::deviceIdentity = [] {
      auto ref = UsbManager::sharedUsbManager().deviceRef();
      return CloudFileManager::DeviceIdentity{BluetoothService::sharedManager().uuid(),
                                              ref ? ref->vendorID() : uint16_t{0}, ref ? ref->productID() : uint16_t{0}};
    };
  };
  services.updateList = [](PPSuccess s, PPFailure f) { PPHTTPRequest::getDriveListWithSuccess(std::move(s), std::move(f)); };
  services.terminate = [] { platform::RunLoop::main().stop(); };
  services.showScreenRegion = [] { TranslateFeatures::showScreenRegionSelector(); };
  services.hideScreenRegion = [] { ScreenRegionSelector::sharedScreenRegionSelector().hiden(); };
}

AppDelegate::~AppDelegate() {
  for (auto id : observers_) platform::NotificationCenter::defaultCenter().removeObserver(id);
  if (reachabilityListener_) platform::Reachability::shared().removeListener(reachabilityListener_);
}

std::shared_ptr<AppDelegate> AppDelegate::shared() { return gShared.lock(); }

void AppDelegate::applicationDidFinishLaunching() {
  gShared = weak_from_this();
  cleanSaveData();
  redirectNSlogToDocumentFolder();
  reachability();
  initWindowController();
  getAllDeviceConfigDatas();
  nodeServerSelection();
  addStatusItem();
  keyboardEnentAndCheckSystemAuthorize();
  setttingBootUpAction();
  checkUpdate();
  observeOpenApp();
  WL_LOG("start-up done");
}

// ---- 1. Preferences of an older version ---------------------------------------

void AppDelegate::cleanSaveData() {
  auto& defaults = platform::UserDefaults::standard();
  const std::string version = StatisticManager::appVersion();
  const auto stored = defaults.objectForKey(kAppVersionKey);
  if (stored && stored->is_string() && stored->get<std::string>() == version) {
    WL_LOG("start-up 1: preferences of version %s kept", version.c_str());
    return;
  }
  // A stored version of another kind counts as none: every preference is reset.
  if (stored && !stored->is_string())
    WL_LOG("start-up 1: the stored \"%s\" is %s, not a text; taken as an older version", kAppVersionKey,
           platform::jsonKindName(*stored));
  json kept = json::object();
  const json all = defaults.dictionaryRepresentation();
  for (const auto& [key, value] : all.items())
    if (keptOverVersionChange(key)) kept[key] = value;
  const size_t keptCount = kept.size();
  kept[kAppVersionKey] = version;
  // Written once the device links have started (getLanguagConfig), or by the first
  // preference set before: the start road waits for no disk flush. A program ended
  // before that makes the same reset at its next start; anything set meanwhile was
  // written with the whole domain.
  defaults.setPersistentDomain(std::move(kept), platform::UserDefaults::Write::later);
  WL_LOG("start-up 1: new version %s: preferences reset, %zu kept", version.c_str(), keptCount);
}

// ---- 2. Log file ------------------------------------------------------------------

void AppDelegate::redirectNSlogToDocumentFolder() {
  const bool redirect = services.redirectStreams.value_or(!platform::log::standardOutputIsTerminal());
  if (!redirect) WL_LOG("start-up 2: a development console is attached; the log stays on it");
  auto path = platform::log::redirectToDocuments(platform::Clock::unixNow(), redirect);
  if (!path) {
    WL_LOG("start-up 2: the log file could not be made");
    return;
  }
  WLUserInfoData::sharedWLUserInfoData().setLogFilepath(*path);
  WL_LOG("start-up 2: log file %s", path->c_str());
}

// ---- 3. Reachability -------------------------------------------------------------

void AppDelegate::reachability() {
  auto& monitor = platform::Reachability::shared();
  reachabilityListener_ = monitor.addListener([](platform::Reachability::Status s) {
    WL_LOG("%s", netStatusText(s));
    WLUserInfoData::sharedWLUserInfoData().setNetStatus(s);
  });
  monitor.startMonitoring();
  WL_LOG("start-up 3: reachability monitored");
}

// ---- 4. Home window and the hooks of the lower layers ----------------------------

void AppDelegate::initWindowController() {
  AppOtherSettingWindow::installFoundationHooks();
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto homeWindow = [weak]() -> std::shared_ptr<Window> {
    auto self = weak.lock();
    return self && self->homeWc ? self->homeWc->window() : nullptr;
  };
  WLShellHooks::shared().homeWindow = homeWindow;
  ScreenRegionSelector::sharedScreenRegionSelector().saveParent = [homeWindow]() -> Window* {
    auto w = homeWindow();
    return w ? w.get() : nullptr;
  };
  AppUpdateWindowController::homeWindow = homeWindow;
  auto actions = pressActions = VoicePressEvents::install();
  actions->homeWindowCloser = [homeWindow] {
    if (auto w = homeWindow()) w->close();
  };
  actions->screenRegionSelector = [weak] {
    auto self = weak.lock();
    if (self && self->services.showScreenRegion) self->services.showScreenRegion();
    else WL_LOG("screen-region translation is not available");
  };

  // What the settings page asks of start-up through the bridge.
  auto& bridge = ApplicationManager::sharedApplicationManager().hooks;
  bridge.setttingBootUpAction = [weak] {
    if (auto self = weak.lock()) self->setttingBootUpAction();
  };
  bridge.relaunch = [weak] {
    if (auto self = weak.lock()) {
      self->toRelaunch = true;
      self->exitApp();
    }
  };
  bridge.checkAppVersion = [](std::function<void()> completion) { CheckVersionHelper::checkAppVersion(completion); };
  CheckVersionHelper::setNewerVersionHandler(&AppDelegate::presentUpdateAlert);

  homeWc = std::make_shared<HomeWindowController>();
  homeWc->showWindow();
  const Rect f = homeWc->window()->frame();
  WL_LOG("start-up 4: home window shown (%.0f x %.0f at %.0f, %.0f)", f.size.width, f.size.height, f.origin.x,
         f.origin.y);
}

// ---- 5. Device descriptions ---------------------------------------------------------

void AppDelegate::getAllDeviceConfigDatas() {
  auto& catalogue = DeviceConfigManger::sharedDeviceConfigManger();
  catalogue.getAllDeviceConfigDatas((platform::AppPaths::resources() / "DeviceConfigs").string());
  LocalHtmlManager::hasButtonsConfigs = [] {
    const json buttons = DeviceConfigManger::sharedDeviceConfigManger().getButtonsConfigs();
    return buttons.is_array() && !buttons.empty();
  };
  WL_LOG("start-up 5: %zu USB identities", catalogue.pidList().size());
}

// ---- 6. Server selection; the device links at its end -------------------------------

void AppDelegate::nodeServerSelection() {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  WL_LOG("start-up 6: server selection started");
  services.serverSelection([weak] {
    if (auto self = weak.lock()) self->getLanguagConfig();
  });
}

void AppDelegate::getLanguagConfig() {
  WL_LOG("language tables ended: device links start");
  if (services.startDeviceLinks) services.startDeviceLinks();
  // The preferences reset at step 1, written off the main thread.
  platform::GlobalQueue::post([] { platform::UserDefaults::standard().synchronize(); });
}

// ---- 7. Status item ------------------------------------------------------------------

void AppDelegate::addStatusItem() {
  statusItem = StatusBar::system().statusItemWithLength(StatusItem::kVariableLength);
  statusItem->highlighted = true;
  statusItem->toolTip = kStatusToolTip;
  statusItem->image = Image::named(kStatusImage);
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  statusItem->action = [weak] {
    if (auto self = weak.lock()) self->openApp();
  };
  auto menu = std::make_shared<Menu>();
  menu->addItem(std::make_shared<MenuItem>(PLWLocalizedString::plwAppLocalizedString("打开Bravik Deskmate"),
                                           [weak](MenuItem&) {
                                             if (auto self = weak.lock()) self->openApp();
                                           }));
  menu->addItem(std::make_shared<MenuItem>(PLWLocalizedString::plwAppLocalizedString("退出Bravik Deskmate"),
                                           [weak](MenuItem&) {
                                             if (auto self = weak.lock()) self->exitApp();
                                           }));
  statusItem->menu = menu;
  statusItem->changed();
  WL_LOG("start-up 7: status item \"%s\" with the menu \"%s\", \"%s\"", statusItem->toolTip.c_str(),
         menu->items()[0]->title.c_str(), menu->items()[1]->title.c_str());
}

// ---- 8. Key monitors and permissions --------------------------------------------------

void AppDelegate::keyboardEnentAndCheckSystemAuthorize() {
  const uint64_t mask = EventMask::keyDown | EventMask::keyUp | EventMask::flagsChanged;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto& hub = EventHub::shared();
  hub.addGlobalMonitor(mask, [weak](const Event& e) {
    if (auto self = weak.lock()) self->keyDowns(e);
  });
  hub.addLocalMonitor(mask, [weak](const Event& e) -> std::optional<Event> {
    if (auto self = weak.lock()) self->keyDowns(e);
    return e;
  });
  if (!WLAuthorizeManager::checkSystemPermission(0)) WLAuthorizeManager::openAuthWebView();
  WLAuthorizeManager::requestSpeechRecognitionAuthorization();
  WLAuthorizeManager::requestMicrophoneAuthorization();
  WL_LOG("start-up 8: key monitors installed, permissions asked");
}

void AppDelegate::keyDowns(const Event& event) {
  // One press acts once: key-up, repeats and modifier changes do nothing.
  if (event.type != EventType::keyDown || event.isARepeat) return;
  if ((event.modifierFlags & ModifierFlag::control) && event.keyCode == kKeyQ) {
    WL_LOG("Ctrl + Q pressed!");
    if (services.showScreenRegion) services.showScreenRegion();
    else WL_LOG("screen-region translation is not available");
  }
  if (event.keyCode == kKeyEscape && services.hideScreenRegion) services.hideScreenRegion();
}

// ---- 9. Login item ---------------------------------------------------------------------

void AppDelegate::setttingBootUpAction() {
  const bool on = LanguageManger::sharedLanguageManger().bootUpSwitch();
  selfStartUponStartup(on);
  WL_LOG("start-up 9: login item %s", on ? "on" : "off");
}

// ---- 10. Update list --------------------------------------------------------------------

void AppDelegate::checkUpdate() {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  WL_LOG("start-up 10: update list requested");
  services.updateList(
      [weak](const json& reply) {
        if (auto self = weak.lock()) self->handleUpdateList(reply);
      },
      [](const platform::Error& e) { WL_LOG("update list failed: %s", e.message.c_str()); });
}

void AppDelegate::handleUpdateList(const json& reply, bool offerApplication) {
  const PPUpdateListResult r = PPReadUpdateList(reply, StatisticManager::appVersion());
  if (!r.valid) {
    WL_LOG("update list without entries");
    return;
  }
  if (offerApplication && r.updateAvailable) showUpdateAlert(r.downloadUrl);
  if (!r.firmwareEntries.empty()) {
    firmwareList_ = r.firmwareEntries;
    WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setOtaList(firmwareList_);
  }
}

void AppDelegate::showUpdateAlert(const std::string& downloadAddress) {
  presentUpdateAlert([downloadAddress] {
    if (!isHttps(downloadAddress)) {
      WL_LOG("update address is not https; not opened");
      return;
    }
    Workspace::shared().openURL(downloadAddress);
  });
}

void AppDelegate::presentUpdateAlert(std::function<void()> confirmed) {
  auto alert = Alert::make();
  alert->alertStyle = AlertStyle::informational;
  alert->messageText = PLWLocalizedString::plwAppLocalizedString("发现新版本");
  alert->addButtonWithTitle(PLWLocalizedString::plwAppLocalizedString("确定"));
  alert->addButtonWithTitle(PLWLocalizedString::plwAppLocalizedString("取消"));
  alert->informativeText = PLWLocalizedString::plwAppLocalizedString("是否前往更新") + "?";
  auto self = shared();
  Window* parent = self && self->homeWc ? self->homeWc->window().get() : nullptr;
  WL_LOG("update alert: %s", alert->messageText.c_str());
  alert->beginSheetModalForWindow(parent, [confirmed](int64_t response) {
    if (response == ModalResponse::firstButton && confirmed) confirmed();
  });
}

// ---- 11. Notifications -----------------------------------------------------------------

void AppDelegate::observeOpenApp() {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto& center = platform::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserver(kOpenApp, [weak](const platform::Notification&) {
    if (auto self = weak.lock()) self->openApp();
  }));
  observers_.push_back(center.addObserver(kRefreshView, [weak](const platform::Notification&) {
    if (auto self = weak.lock()) self->onDeviceRefresh();
  }));
  WL_LOG("start-up 11: observing \"%s\"", kOpenApp);
}

void AppDelegate::onDeviceRefresh() {
  // A disconnect drops the record and its firmware list: a returning mouse gets the
  // kept list at once, and the list is fetched again.
  auto record = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  if (record->sn().empty() || record->otaList().is_array()) return;
  if (!firmwareList_.empty()) record->setOtaList(firmwareList_);
  if (refetchingFirmware_) return;
  refetchingFirmware_ = true;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  services.updateList(
      [weak](const json& reply) {
        if (auto self = weak.lock()) {
          self->refetchingFirmware_ = false;
          self->handleUpdateList(reply, false);
        }
      },
      [weak](const platform::Error& e) {
        WL_LOG("update list failed: %s", e.message.c_str());
        if (auto self = weak.lock()) self->refetchingFirmware_ = false;
      });
}

// ---- Reopen, open, quit -----------------------------------------------------------------

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
  if (!hasVisibleWindows && homeWc) homeWc->window()->makeKeyAndOrderFront();
  return true;
}

void AppDelegate::reopen() {
  const bool visible = homeWc && homeWc->window()->isVisible();
  WL_LOG("reopen: another start handed over (home window %s)", visible ? "shown" : "hidden");
  if (applicationShouldHandleReopen(visible)) openApp();
}

void AppDelegate::openApp() {
  if (homeWc) homeWc->window()->makeKeyAndOrderFront();
  Application::shared().activateIgnoringOtherApps(true);
}

void AppDelegate::exitApp() {
  applicationWillTerminate();
  if (services.terminate) services.terminate();
}

void AppDelegate::applicationWillTerminate() {
  if (!toRelaunch) return;
  // A new instance of this program with its original arguments.
  std::error_code ec;
  std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec || program.empty()) program = arguments_.empty() ? std::string() : arguments_.front();
  if (program.empty()) {
    WL_LOG("relaunch: the program's path is unknown");
    return;
  }
  std::vector<std::string> args;
  if (arguments_.size() > 1) args.assign(arguments_.begin() + 1, arguments_.end());
  if (services.releaseInstance) services.releaseInstance();
  if (!Workspace::shared().launchApplication(program, args)) WL_LOG("relaunch failed");
}

void AppDelegate::selfStartUponStartup(bool enable) {
  // The XDG autostart entry starts this program itself at login: there is no
  // helper program to register or to tell to quit.
  if (!platform::LoginItems::shared().setEnabled(enable)) WL_LOG("SMLoginItemSetEnabled failed!");
}

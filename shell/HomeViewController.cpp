#include "shell/HomeViewController.h"

#include <cinttypes>
#include <cstdio>

#include "config/DeviceConfigManger.h"
#include "config/PPReplyReader.h"
#include "config/WLUserInfoData.h"
#include "device/AppUpdateWindowController.h"
#include "device/BluetoothService.h"
#include "device/UsbManager.h"
#include "foundation/StringExt.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/runloop.h"
#include "platform/ui/screen.h"
#include "platform/ui/workspace.h"
#include "platform/user_defaults.h"
#include "shell/AppOtherSettingWindow.h"
#include "shell/HomeBaseWebView.h"
#include "shell/LocalHtmlManager.h"
#include "translate/TranslateSelectionMonitor.h"
#include "voice/WLKeyboardEventManager.h"

using namespace platform::ui;
using platform::json;

namespace {
constexpr const char* kRefreshView = "RefreshViewNotification";
constexpr const char* kRefreshLanguage = "RefreshLanguageNotification";
constexpr const char* kOpenApp = "OpenAppNotification";
constexpr const char* kUpgradeFirmware = "UpgradeFirmwareNotification";
constexpr const char* kAddAiTab = "AddAiTabNotification";
constexpr const char* kPrivateClose = "PrivateStatusCloseNotification";

std::string hex4(uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04X", v);
  return buf;
}

std::string withoutQuery(const std::string& address) { return address.substr(0, address.find('?')); }

}  // namespace

// The controller's view: lays its parts out whenever its size changes (the
// interface's constraints, written out).
class HomeRootView : public View {
 public:
  explicit HomeRootView(HomeViewController* owner) : View(Rect{0, 0, 1000, 600}), owner_(owner) {}
  void setFrame(Rect frame) override {
    View::setFrame(frame);
    if (owner_) owner_->layoutSubviews();
  }
  HomeViewController* owner_;
};

std::function<void(const json&, PPSuccess, PPFailure)> HomeViewController::tokenRequest;

void HomeViewController::resetForTesting() { tokenRequest = nullptr; }

HomeViewController::HomeViewController() = default;

HomeViewController::~HomeViewController() {
  for (auto id : observers_) platform::NotificationCenter::defaultCenter().removeObserver(id);
  if (auto root = dynamic_cast<HomeRootView*>(isViewLoaded() ? view().get() : nullptr)) root->owner_ = nullptr;
}

std::shared_ptr<View> HomeViewController::loadView() {
  // The interface "HomeViewController": the top bar with its logo, title, tab-bar
  // area and five buttons.
  auto root = std::make_shared<HomeRootView>(this);
  auto top = std::make_shared<View>();
  auto logo = std::make_shared<ImageView>(Rect{0, 0, 36, 36});
  logo->image = Image::named("logo");
  auto title = TextField::labelWithString(DeviceConfigManger::sharedDeviceConfigManger().getTitleName());
  title->font = Font::boldSystemFont(16);
  auto bg = std::make_shared<View>();
  top->addSubview(logo);
  top->addSubview(title);
  top->addSubview(bg);
  root->addSubview(top);
  topView = top;
  logoImageView = logo;
  titleLab = title;
  topBgView = bg;

  std::weak_ptr<HomeViewController> weak = weak_from_this();
  auto makeButton = [&](std::weak_ptr<Button>& outlet, const char* imageName) {
    auto b = std::make_shared<Button>(Rect{0, 0, 30, 30});
    b->bordered = false;
    b->image = Image::named(imageName);
    b->imagePosition = ImagePosition::imageOnly;
    b->action = [weak](Control& c) {
      if (auto self = weak.lock()) self->rightButtonAction(static_cast<Button&>(c));
    };
    top->addSubview(b);
    outlet = b;
  };
  makeButton(addBtn, "icon_add");
  makeButton(settingBtn, "icon_setting");
  makeButton(minBtn, "icon_min");
  makeButton(maxBtn, "icon_max");
  makeButton(closeBtn, "icon_close");
  return root;
}

void HomeViewController::layoutSubviews() {
  if (!isViewLoaded()) return;
  const Size s = view()->frame().size;
  if (auto top = topView.lock()) {
    top->setFrame({0, s.height - kTopBarHeight, s.width, kTopBarHeight});
    if (auto logo = logoImageView.lock()) logo->setFrame({15, 12, 36, 36});
    if (auto title = titleLab.lock()) title->setFrame({58, 19, 120, 22});
    // Buttons from the right: close, maximise, minimise, settings, add.
    std::weak_ptr<Button> order[] = {closeBtn, maxBtn, minBtn, settingBtn, addBtn};
    double x = s.width - 15;
    for (auto& w : order) {
      if (auto b = w.lock()) {
        x -= 30;
        b->setFrame({x, 15, 30, 30});
        x -= 10;
      }
    }
    if (auto bg = topBgView.lock()) bg->setFrame({185, 0, std::max(0.0, x - 185), kTopBarHeight});
  }
  for (auto& page : webViewList) place(page);
  if (deviceView) place(deviceView);
  if (privacyView) place(privacyView);
  if (menuView_) menuView_->setFrame({s.width - 45 - 160, s.height - 70 - 132, 160, 132});
}

void HomeViewController::place(const std::shared_ptr<HomePageView>& page) {
  if (!page || !isViewLoaded()) return;
  const Size s = view()->frame().size;
  page->view()->setFrame({0, 0, s.width, std::max(0.0, s.height - kTopBarHeight)});
}

void HomeViewController::viewDidLoad() {
  view()->wantsLayer = true;
  view()->layer.backgroundColor = Color::white();
  if (auto bg = topBgView.lock()) {
    bg->wantsLayer = true;
    bg->layer.backgroundColor = Color::white();
  }
  setSubViews();
  addNotification();
  selectionMonitor = std::make_unique<TranslateSelectionMonitor>();
  selectionMonitor->beginGlobalEventMonitor();
  isMax = false;
  if (auto add = addBtn.lock()) add->setHidden(true);
  // Consent comes first: the overlay shows from the start, mouse or not.
  if (!platform::UserDefaults::standard().boolForKey(kPrivateStatusKey)) showPrivacyOverlay();
}

void HomeViewController::setSubViews() {
  deviceView = HomePageViews::make(HomePageViews::Kind::page);
  view()->addSubview(deviceView->view());
  place(deviceView);
  auto bar = topBarView();
  bar->delegate = weak_from_this();
  if (auto bg = topBgView.lock()) {
    bg->addSubview(bar);
    bar->setFrame({{0, 0}, bg->frame().size});
  }
  deviceView->loadUrl(LocalHtmlManager::noDevicePaths());
  // Only this first page runs the usage statistics scripts, for the whole run.
  DeviceConfigManger::sharedDeviceConfigManger().setWebView(deviceView->scriptHost());
  webViewList.push_back(deviceView);
  tabIndex = HomePageMenuView::kFirstTag;
}

void HomeViewController::addNotification() {
  auto& center = platform::NotificationCenter::defaultCenter();
  std::weak_ptr<HomeViewController> weak = weak_from_this();
  auto on = [&](const char* name, void (HomeViewController::*op)()) {
    observers_.push_back(center.addObserver(name, [weak, op](const platform::Notification&) {
      if (auto self = weak.lock()) ((*self).*op)();
    }));
  };
  on(kRefreshView, &HomeViewController::refreshUI);
  on(kRefreshLanguage, &HomeViewController::setWebLanguage);
  on(kOpenApp, &HomeViewController::openAI);
  on(kUpgradeFirmware, &HomeViewController::openOtaUpdateWindow);
  on(kAddAiTab, &HomeViewController::addAiTabView);
  on(kPrivateClose, &HomeViewController::closePrivateView);
}

std::shared_ptr<HomePageMenuView> HomeViewController::topBarView() {
  if (!topBarView_) topBarView_ = HomePageMenuView::create();
  return topBarView_;
}

std::shared_ptr<HomeMenuView> HomeViewController::menuView() {
  if (!menuView_) {
    menuView_ = HomeMenuView::loadFromNib();
    menuView_->delegate = this;
    menuView_->setHidden(true);
    view()->addSubview(menuView_);
    layoutSubviews();
  }
  return menuView_;
}

void HomeViewController::showPrivacyOverlay() {
  if (privacyView && privacyView->view()->superview() == view().get()) {
    keepOverlaysInFront();
    return;
  }
  privacyView = HomePageViews::make(HomePageViews::Kind::privacy);
  view()->addSubview(privacyView->view());
  place(privacyView);
  // The pages below are web views of their own: a window system draws them over the
  // overlay's dimming, and the privacy page would sit on their text. Consent comes
  // first, so they stay hidden until it is given.
  refreshWebView();
  WL_LOG("privacy terms not accepted: the privacy page is shown");
}

bool HomeViewController::privacyOverlayShown() const {
  return privacyView && isViewLoaded() && privacyView->view()->superview() == const_cast<HomeViewController*>(this)->view().get();
}

void HomeViewController::keepOverlaysInFront() {
  auto root = view();
  if (menuView_) {
    menuView_->removeFromSuperview();
    root->addSubview(menuView_);
  }
  if (privacyView && privacyView->view()->superview() == root.get()) {
    auto v = privacyView->view();
    v->removeFromSuperview();
    root->addSubview(v);
  }
  refreshWebView();
}

void HomeViewController::refreshUI() {
  if (!platform::UserDefaults::standard().boolForKey(kPrivateStatusKey)) {
    showPrivacyOverlay();
    return;
  }
  auto record = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  if (!record->sn().empty()) {
    const std::string identity = record->sn() + "|" + std::to_string(record->deviceNum()) + "|" +
                                 std::to_string(record->deviceConnectionMode()) + "|" + record->softwareVersion();
    if (identity == builtFor_) {
      WL_LOG("device unchanged: pages kept");
      return;
    }
    builtFor_ = identity;
    DeviceConfigManger::sharedDeviceConfigManger().listFilesAndDirectoriesAt(
        (platform::AppPaths::resources() / "DeviceConfigs").string());
    settingAddBtn();
    updataDevice();
  } else {
    builtFor_.clear();
    topBarView()->removeTabButtons();
    if (auto add = addBtn.lock()) add->setHidden(true);
    dropAiViews();
    deviceView->loadUrl(LocalHtmlManager::noDevicePaths());
    showDeviceTab();
  }
  refreshWebView();
}

void HomeViewController::dropAiViews() {
  for (size_t i = 1; i < webViewList.size(); ++i) webViewList[i]->view()->removeFromSuperview();
  webViewList.assign(1, deviceView);
}

void HomeViewController::updataDevice() {
  auto record = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  json parameters = {{"model", std::to_string(record->deviceNum())},
                     {"sign", StringExt::wl_currentTimeStr()},
                     {"sn", record->sn()}};
  if (record->deviceConnectionMode() == 2) {
    WL_LOG("get blue token");
    parameters["uuid"] = BluetoothService::sharedManager().uuid();
  } else {
    WL_LOG("get usb token");
    auto ref = UsbManager::sharedUsbManager().deviceRef();
    parameters["vid"] = hex4(ref ? ref->vendorID() : 0);
    parameters["pid"] = hex4(ref ? ref->productID() : 0);
  }
  std::weak_ptr<HomeViewController> weak = weak_from_this();
  auto rebuild = [weak] {
    platform::MainQueue::post([weak] {
      auto self = weak.lock();
      if (!self) return;
      self->loadDeviceWebView();
      self->topBarView()->removeTabButtons();
      self->topBarView()->createTabButtons();
      self->createAiWebviews();
      self->showDeviceTab();
      self->openUpgradeFirmwareView();
    });
  };
  PPSuccess success = [weak, rebuild](const json& reply) {
    auto code = PPReplyReader::code(reply);
    WL_LOG("device token reply code %s", code ? std::to_string(*code).c_str() : "(none)");
    if (auto self = weak.lock(); self && code && *code == 0 && reply.contains("datas") && reply["datas"].is_string()) {
      self->webToken = reply["datas"].get<std::string>();
      WLUserInfoData::sharedWLUserInfoData().setUserToken(self->webToken);
    }
    rebuild();
  };
  PPFailure failure = [rebuild](const platform::Error& e) {
    WL_LOG("device token request failed: %s", e.message.c_str());
    rebuild();
  };
  if (tokenRequest) tokenRequest(parameters, success, failure);
  else PPHTTPRequest::getDeviceTokenWithParameters(parameters, success, failure);
}

void HomeViewController::loadDeviceWebView() {
  dropAiViews();
  webViewList.clear();
  if (deviceView) deviceView->view()->removeFromSuperview();
  deviceView = HomePageViews::make(HomePageViews::Kind::page);
  view()->addSubview(deviceView->view());
  place(deviceView);
  webViewList.push_back(deviceView);
  deviceView->loadUrl(LocalHtmlManager::deviceUrl(0));
  menuView();
  keepOverlaysInFront();
}

void HomeViewController::createAiWebviews() {
  const auto list = HomePageMenuView::tabList();
  auto& catalogue = DeviceConfigManger::sharedDeviceConfigManger();
  for (size_t i = 1; i < list.size(); ++i) {
    auto page = HomePageViews::make(HomePageViews::Kind::page);
    page->view()->setHidden(true);
    view()->addSubview(page->view());
    place(page);
    const std::string address = catalogue.getUrl(list[i].url.value_or(""), list[i].encryptParam);
    WL_LOG("url str == %s", withoutQuery(address).c_str());
    // A tab without an address would stay blank: it says what is wrong instead.
    if (address.empty()) page->loadUrl(HomeBaseWebView::loadFailedPage(address));
    else page->loadRequest(address, kTabTimeout);
    webViewList.push_back(page);
  }
  keepOverlaysInFront();
}

void HomeViewController::openUpgradeFirmwareView() {
  auto record = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  const json& list = record->otaList();
  if (!list.is_array()) return;
  if (platform::UserDefaults::standard().boolForKey(AppUpdateWindowController::kCancelKey)) return;
  const int64_t current = DeviceConfigManger::integerValue(json(record->softwareVersion()));
  const std::string model = std::to_string(record->deviceNum());
  for (const auto& entry : list) {
    if (!entry.is_object() || !entry.contains("VersionCode")) continue;
    const std::string desc = entry.value("Desc", json("")).is_string() ? entry["Desc"].get<std::string>() : "";
    if (current < DeviceConfigManger::integerValue(entry["VersionCode"]) && desc.find(model) != std::string::npos) {
      openOtaUpdateWindow();
    }
  }
}

void HomeViewController::openOtaUpdateWindow() {
  if (!updatetWindow) updatetWindow = AppUpdateWindowController::create();
  updatetWindow->showWindow();
}

void HomeViewController::addAiTabView() {
  dropAiViews();
  createAiWebviews();
  topBarView()->removeTabButtons();
  topBarView()->createTabButtons();
  showDeviceTab();
}

void HomeViewController::setWebLanguage() {
  // Without a mouse the page that says so loads again in the new language.
  if (builtFor_.empty()) {
    dropAiViews();
    deviceView->loadUrl(LocalHtmlManager::noDevicePaths());
    showDeviceTab();
    return;
  }
  loadDeviceWebView();
  createAiWebviews();
  // The bar rebuilds itself on the same notification and selects the device tab.
  showDeviceTab();
}

void HomeViewController::showDeviceTab() {
  tabIndex = HomePageMenuView::kFirstTag;
  refreshWebView();
}

void HomeViewController::openAI() { topBarView()->refreshSelectButton(); }

void HomeViewController::closePrivateView() {
  if (privacyView) privacyView->view()->removeFromSuperview();
  privacyView = nullptr;
  refreshWebView();
  refreshUI();
}

void HomeViewController::topTabAction(int64_t tag) {
  tabIndex = tag;
  refreshWebView();
}

void HomeViewController::refreshWebView() {
  const bool consentPending = privacyOverlayShown();
  for (size_t i = 0; i < webViewList.size(); ++i)
    webViewList[i]->view()->setHidden(consentPending || tabIndex != HomePageMenuView::kFirstTag + static_cast<int64_t>(i));
}

void HomeViewController::settingAddBtn() {
  if (auto add = addBtn.lock()) add->setHidden(!DeviceConfigManger::sharedDeviceConfigManger().showHiddenTab());
}

Window* HomeViewController::homeWindow() const {
  return isViewLoaded() ? const_cast<HomeViewController*>(this)->view()->window() : nullptr;
}

void HomeViewController::rightButtonAction(const Button& sender) {
  Window* window = homeWindow();
  if (&sender == addBtn.lock().get()) {
    otherSetWindow = std::make_shared<AppOtherSettingWindow>();
    otherSetWindow->showWindow();
    otherSetWindow->setUrl(LocalHtmlManager::deviceUrl(4));
  } else if (&sender == closeBtn.lock().get()) {
    if (window) window->close();
  } else if (&sender == minBtn.lock().get()) {
    if (window) window->orderOut();
  } else if (&sender == settingBtn.lock().get()) {
    auto menu = menuView();
    if (menu->popUpBelow(sender)) return;
    menu->setHidden(!menu->isHidden());
  } else if (&sender == maxBtn.lock().get()) {
    isMax = !isMax;
    if (!window) return;
    if (isMax) {
      window->setFrame(Screen::mainScreen().visibleFrame, true);
    } else {
      const Rect screen = Screen::mainScreen().frame;
      window->setFrame({0, 0, screen.size.width * 0.8, screen.size.height * 0.7}, true);
      window->center();
    }
  }
}

void HomeViewController::menuOperationWith(int64_t tag) {
  otherSetWindow = std::make_shared<AppOtherSettingWindow>();
  menuView()->setHidden(true);
  otherSetWindow->showWindow();
  const uint64_t page = tag == 101 ? 2 : tag == 102 ? 3 : 1;
  otherSetWindow->setUrl(LocalHtmlManager::deviceUrl(page));
}

void HomeViewController::setWebShowFirmwareUpgrade() {
  const std::string script = "showFirmwareUpgrade('true');";
  deviceView->scriptHost()->evaluateJavaScript(script, [script](const std::optional<platform::Error>& e) {
    if (e) WL_LOG("error === %s,%s", e->message.c_str(), script.c_str());
  });
}

void HomeViewController::evaluateJavaScript(const platform::Notification& notification) {
  const json& info = notification.userInfo;
  if (!info.is_object() || !info.contains("message") || !info["message"].is_string() ||
      info["message"].get<std::string>().empty())
    return;
  const auto front = Workspace::shared().frontmostApplication();
  if (front.bundleIdentifier != Application::shared().info().bundleIdentifier) return;
  platform::MainQueue::postAfter(0.5, [] { WLKeyboardEventManager::sharedWLKeyboardEventManager().postKeyboardEvent(36, true); });
}

// ---- HomeWindowController -------------------------------------------------------

HomeWindowController::HomeWindowController() : WindowController(std::string("HomeWindowController")) {}

Rect HomeWindowController::defaultContentRect() {
  const Rect screen = Screen::mainScreen().frame;
  return {0, 0, screen.size.width * 0.8, screen.size.height * 0.7};
}

std::shared_ptr<Window> HomeWindowController::loadWindow() {
  return std::make_shared<Window>(defaultContentRect(),
                                  StyleMask::titled | StyleMask::closable | StyleMask::miniaturizable,
                                  BackingStore::buffered, false);
}

void HomeWindowController::windowDidLoad() {
  auto w = window();
  w->center();
  w->movableByWindowBackground = true;
  w->backgroundColor = Color::white();
  w->contentView()->wantsLayer = true;
  w->contentView()->layer.backgroundColor = Color::white();
  homeVc_ = std::make_shared<HomeViewController>();
  homeVc_->view()->setFrame(w->contentView()->bounds());
  w->setContentViewController(homeVc_);
}

void HomeWindowController::show() {
  auto w = window();
  w->center();
  w->makeKeyAndOrderFront();
  Application::shared().activateIgnoringOtherApps(true);
}

void HomeWindowController::closes() { window()->orderOut(); }

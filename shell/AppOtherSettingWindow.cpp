#include "shell/AppOtherSettingWindow.h"

#include "platform/runloop.h"
#include "shell/LocalHtmlManager.h"

using namespace platform::ui;

AppOtherSettingWindow::AppOtherSettingWindow() : WindowController(std::string("AppOtherSettingWindow")) {}

AppOtherSettingWindow::~AppOtherSettingWindow() {
  if (closeObserver_) platform::NotificationCenter::defaultCenter().removeObserver(closeObserver_);
}

std::shared_ptr<Window> AppOtherSettingWindow::loadWindow() {
  return std::make_shared<Window>(Rect{0, 0, 750, 500}, StyleMask::titled | StyleMask::closable);
}

void AppOtherSettingWindow::windowDidLoad() {
  auto w = window();
  w->setStyleMask(StyleMask::titled | StyleMask::closable);
  w->title = "";
  w->setContentSize({750, 500});
  w->center();
  settingView = HomeContentView::make();
  w->contentView()->addSubview(settingView);
  settingView->setFrame(w->contentView()->bounds());
  webView = settingView->webView();

  std::weak_ptr<AppOtherSettingWindow> weak = weak_from_this();
  closeObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      kCloseNotification, [this, weak](const platform::Notification&) {
        if (platform::MainQueue::isMainThread()) {
          close();
          return;
        }
        platform::MainQueue::post([weak] {
          if (auto self = weak.lock()) self->close();
        });
      });
}

void AppOtherSettingWindow::setUrl(const std::string& fileAddress) {
  auto w = window();
  w->center();
  webView->load(fileAddress);
}

void AppOtherSettingWindow::installFoundationHooks() {
  auto& hooks = WLShellHooks::shared();
  hooks.deviceUrl = [](uint64_t page) { return LocalHtmlManager::deviceUrl(page); };
  hooks.makeOtherSettingWindow = []() -> std::shared_ptr<WLSecondaryWebWindow> {
    return std::make_shared<AppOtherSettingWindow>();
  };
}

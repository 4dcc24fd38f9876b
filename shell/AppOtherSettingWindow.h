// The secondary web window: titled and closable with an empty title, 750 x 500
// points, centred, its content a hosted page view (HomeContentView); it closes itself on
// "SendEmailCloseNotification". setUrl centres it and loads a file address.
// installFoundationHooks hands the foundation the page addresses and a maker of
// these windows (the permission page opens in one).
#pragma once

#include <memory>
#include <string>

#include "foundation/WLShellHooks.h"
#include "platform/notification_center.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"
#include "shell/HomeContentView.h"

class AppOtherSettingWindow : public platform::ui::WindowController,
                              public WLSecondaryWebWindow,
                              public std::enable_shared_from_this<AppOtherSettingWindow> {
 public:
  static constexpr const char* kCloseNotification = "SendEmailCloseNotification";

  AppOtherSettingWindow();
  ~AppOtherSettingWindow() override;

  std::shared_ptr<platform::ui::Window> window() override { return WindowController::window(); }
  void showWindow(const void* sender = nullptr) override { WindowController::showWindow(sender); }
  void setUrl(const std::string& fileAddress) override;

  // The window's hosted page view, and its web view.
  std::shared_ptr<HomeContentView> settingView;
  std::shared_ptr<platform::ui::WebView> webView;

  static void installFoundationHooks();

 protected:
  std::shared_ptr<platform::ui::Window> loadWindow() override;
  void windowDidLoad() override;

 private:
  platform::NotificationCenter::ObserverId closeObserver_ = 0;
};

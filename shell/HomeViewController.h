// The home window and its content. HomeWindowController makes the window (0.8 x 0.7
// of the main screen, titled, closable, miniaturisable); HomeViewController lays out
// the top bar (logo, title, tab bar, the add, settings, minimise, maximise and close
// buttons), the device page and one hidden page per AI tab below it, the privacy
// overlay while the user has not accepted the terms, the drop-down menu and the
// firmware prompt.
//
// "RefreshViewNotification" loads the connected model's configuration, asks for
// the device token and then rebuilds the device page, the tabs and the AI pages; a
// report that changes nothing about the device does neither. After every rebuild
// the device tab is selected in the bar and its page shown, so the bar and the page
// agree. One privacy overlay at most, shown from the start while consent is
// missing; while it shows, the pages below it are hidden (each is a web view that
// the window system would draw over the overlay).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/PPHTTPRequest.h"
#include "platform/notification_center.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "shell/HomeMenuView.h"
#include "shell/HomePageMenuView.h"
#include "shell/HomePageView.h"
#include "translate/TranslateSelectionMonitor.h"

class AppOtherSettingWindow;
class AppUpdateWindowController;

class HomeViewController : public platform::ui::ViewController,
                           public HomeMenuViewDelegate,
                           public HomeTopBarViewDelegate,
                           public std::enable_shared_from_this<HomeViewController> {
 public:
  static constexpr double kTopBarHeight = 60;
  static constexpr double kTabTimeout = 30;
  static constexpr const char* kPrivateStatusKey = "privateStatus";

  HomeViewController();
  ~HomeViewController() override;

  // Outlets of the interface "HomeViewController".
  std::weak_ptr<platform::ui::View> topView, topBgView;
  std::weak_ptr<platform::ui::ImageView> logoImageView;
  std::weak_ptr<platform::ui::TextField> titleLab;
  std::weak_ptr<platform::ui::Button> addBtn, settingBtn, minBtn, maxBtn, closeBtn;

  std::shared_ptr<HomePageView> deviceView;
  std::shared_ptr<HomePageView> privacyView;
  std::shared_ptr<AppOtherSettingWindow> otherSetWindow;
  std::shared_ptr<AppUpdateWindowController> updatetWindow;
  std::vector<std::shared_ptr<HomePageView>> webViewList;
  // Selection translation after a drag in another application.
  std::unique_ptr<TranslateSelectionMonitor> selectionMonitor;
  int64_t tabIndex = 0;
  bool isMax = false;
  std::string webToken;

  std::shared_ptr<HomeMenuView> menuView();
  std::shared_ptr<HomePageMenuView> topBarView();

  void refreshUI();
  void setWebLanguage();
  void openAI();
  void openOtaUpdateWindow();
  void addAiTabView();
  void closePrivateView();
  void updataDevice();
  void loadDeviceWebView();
  void createAiWebviews();
  void openUpgradeFirmwareView();
  void refreshWebView();
  void topTabAction(int64_t tag) override;
  void menuOperationWith(int64_t tag) override;
  void rightButtonAction(const platform::ui::Button& sender);
  void settingAddBtn();
  void setWebShowFirmwareUpgrade();
  void evaluateJavaScript(const platform::Notification& notification);

  // The device-token request; PPHTTPRequest unless a test replaces it.
  static std::function<void(const platform::json& parameters, PPSuccess, PPFailure)> tokenRequest;
  static void resetForTesting();

 protected:
  std::shared_ptr<platform::ui::View> loadView() override;
  void viewDidLoad() override;

 private:
  void setSubViews();
  void addNotification();
  void place(const std::shared_ptr<HomePageView>& page);
  void layoutSubviews();
  void showPrivacyOverlay();
  bool privacyOverlayShown() const;
  void keepOverlaysInFront();
  void dropAiViews();
  void showDeviceTab();
  platform::ui::Window* homeWindow() const;

  std::shared_ptr<HomeMenuView> menuView_;
  std::shared_ptr<HomePageMenuView> topBarView_;
  std::vector<platform::NotificationCenter::ObserverId> observers_;
  // What identifies the device pages last built (empty: none built for a device).
  std::string builtFor_;
  friend class HomeRootView;
};

class HomeWindowController : public platform::ui::WindowController {
 public:
  HomeWindowController();
  std::shared_ptr<HomeViewController> homeVc() const { return homeVc_; }
  // Centres the window, makes it key and front and activates the application.
  void show();
  // The window model has no miniaturised state: minimising orders the window out,
  // and the status item or reopening brings it back.
  void closes();
  // The content rectangle: 0.8 x 0.7 of the main screen's frame, at the origin.
  static platform::ui::Rect defaultContentRect();

 protected:
  std::shared_ptr<platform::ui::Window> loadWindow() override;
  void windowDidLoad() override;

 private:
  std::shared_ptr<HomeViewController> homeVc_;
};

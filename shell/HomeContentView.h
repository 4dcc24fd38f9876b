// The view that hosts one HomeBaseWebView with a configuration of its own and is
// the native end of the pages' bridge: "CefViewQuery" requests go to the router
// and their replies back into the page as "<onSuccess>(<reply>);"; "PlaySound"
// bodies are downloads. Only our own pages reach the router: a request is answered
// only when the frame that posted it shows a file inside the resource folder. The
// view re-sends the page language on every "RefreshLanguageNotification". Its two
// message handlers are held weakly by the web view and removed when it goes.
//
// makePrivacyOverlay is the dimmed form that shows the privacy page (40 % black,
// the page centred at 0.6 x 0.5 of the main screen), with the same bridge.
#pragma once

#include <memory>
#include <string>

#include "config/ScriptHost.h"
#include "platform/notification_center.h"
#include "platform/ui/view.h"
#include "platform/ui/web_view.h"
#include "shell/HomeBaseWebView.h"

class HomeContentView : public platform::ui::View,
                        public platform::ui::ScriptMessageHandler {
 public:
  static std::shared_ptr<HomeContentView> make(platform::ui::Rect frame = {});
  // The privacy overlay; the integer is not used.
  static std::shared_ptr<HomeContentView> makePrivacyOverlay(platform::ui::Rect frame, int64_t with = 0);
  explicit HomeContentView(platform::ui::Rect frame);
  ~HomeContentView() override;

  std::shared_ptr<HomeBaseWebView> webView() const { return webView_; }
  // The web view as the place where the configuration evaluates its scripts (the
  // usage statistics' "sendStatEvent"); it holds the web view weakly.
  std::shared_ptr<ScriptHost> scriptHost() const;
  platform::ui::WebViewConfiguration getWebviewConfig();

  void userContentController(platform::ui::WebView& webView, const platform::ui::ScriptMessage& message) override;
  void injectJsCode(const std::string& reply, const std::string& withBack);
  void setWebLanguage();
  void setFrame(platform::ui::Rect frame) override;

  static constexpr const char* kBridgeName = "CefViewQuery";
  static constexpr const char* kDownloadName = "PlaySound";

 private:
  void initWebView();
  void layoutWebView();
  std::shared_ptr<HomeBaseWebView> webView_;
  bool overlay_ = false;
  platform::NotificationCenter::ObserverId languageObserver_ = 0;
};

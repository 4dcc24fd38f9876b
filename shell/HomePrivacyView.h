// A dimmed overlay (40 % black) with the privacy page in a web view of the default
// configuration: no script message handlers, so that page cannot reach the bridge.
#pragma once

#include <memory>

#include "platform/ui/view.h"
#include "shell/HomeBaseWebView.h"

class HomePrivacyView : public platform::ui::View {
 public:
  static std::shared_ptr<HomePrivacyView> make(platform::ui::Rect frame);
  explicit HomePrivacyView(platform::ui::Rect frame);
  std::shared_ptr<HomeBaseWebView> privacyWebView() const { return privacyWebView_; }
  void setFrame(platform::ui::Rect frame) override;

 private:
  void layoutWebView();
  std::shared_ptr<HomeBaseWebView> privacyWebView_;
};

// Answers every request of a custom scheme with one fixed page.
class CustomSchemeHandler : public platform::ui::URLSchemeHandler {
 public:
  static constexpr const char* kPage = "<html><body><h1>Intercepted Request</h1></body></html>";
  void startURLSchemeTask(platform::ui::WebView& webView, const std::shared_ptr<platform::ui::URLSchemeTask>& task) override;
  void stopURLSchemeTask(platform::ui::WebView&, const std::shared_ptr<platform::ui::URLSchemeTask>&) override {}
};

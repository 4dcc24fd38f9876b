#include "shell/HomePageView.h"

#include "shell/HomeContentView.h"

HomePageViews::Maker HomePageViews::maker;

namespace {
class WebViewScriptHost : public ScriptHost {
 public:
  // Holds the page: the statistics keep running in the first page after later
  // device pages have replaced it on screen.
  explicit WebViewScriptHost(std::shared_ptr<HomeContentView> page) : page_(std::move(page)) {}
  void evaluateJavaScript(const std::string& script, Completion completion) override {
    page_->webView()->evaluateJavaScript(script,
                                         [completion](const platform::json&, const std::optional<platform::Error>& e) {
                                           if (completion) completion(e);
                                         });
  }

 private:
  std::shared_ptr<HomeContentView> page_;
};

// A HomeContentView (with the bridge) as a home page view.
class HostedHomePageView : public HomePageView {
 public:
  explicit HostedHomePageView(HomePageViews::Kind kind)
      : page_(kind == HomePageViews::Kind::privacy ? HomeContentView::makePrivacyOverlay({}, 0)
                                                   : HomeContentView::make()) {}
  std::shared_ptr<platform::ui::View> view() override { return page_; }
  std::shared_ptr<platform::ui::WebView> webView() override { return page_->webView(); }
  void loadUrl(const std::string& address) override { page_->webView()->load(address); }
  void loadRequest(const std::string& address, double timeoutSeconds) override {
    requestTimeout = timeoutSeconds;
    page_->webView()->loadTimeoutSeconds = timeoutSeconds;
    page_->webView()->load(address);
  }
  std::shared_ptr<ScriptHost> scriptHost() override { return std::make_shared<WebViewScriptHost>(page_); }

 private:
  std::shared_ptr<HomeContentView> page_;
};
}  // namespace

std::shared_ptr<HomePageView> HomePageViews::make(Kind kind) {
  if (maker) {
    if (auto view = maker(kind)) return view;
  }
  return std::make_shared<HostedHomePageView>(kind);
}

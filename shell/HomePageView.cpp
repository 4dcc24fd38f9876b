#include "shell/HomePageView.h"

#include "platform/runloop.h"
#include "shell/LocalHtmlManager.h"

HomePageViews::Maker HomePageViews::maker;

std::shared_ptr<HomePageView> HomePageViews::make(Kind kind) {
  if (maker) {
    if (auto view = maker(kind)) return view;
  }
  return std::make_shared<BasicHomePageView>(kind);
}

namespace {
class WebViewScriptHost : public ScriptHost {
 public:
  // Holds the page: the statistics keep running in the first page after later
  // device pages have replaced it on screen.
  explicit WebViewScriptHost(std::shared_ptr<platform::ui::WebView> view) : view_(std::move(view)) {}
  void evaluateJavaScript(const std::string& script, Completion completion) override {
    view_->evaluateJavaScript(script, [completion](const platform::json&, const std::optional<platform::Error>& e) {
      if (completion) completion(e);
    });
  }

 private:
  std::shared_ptr<platform::ui::WebView> view_;
};
}  // namespace

BasicHomePageView::BasicHomePageView(HomePageViews::Kind k)
    : kind(k), webView_(std::make_shared<platform::ui::WebView>()) {
  if (kind == HomePageViews::Kind::privacy) {
    // Dimmed over the content, showing the privacy page.
    webView_->wantsLayer = true;
    webView_->layer.backgroundColor = platform::ui::Color::black().withAlpha(0.5);
    webView_->load(LocalHtmlManager::deviceUrl(6));
  }
}

void BasicHomePageView::loadUrl(const std::string& address) { webView_->load(address); }

void BasicHomePageView::loadRequest(const std::string& address, double timeoutSeconds) {
  requestTimeout = timeoutSeconds;
  webView_->load(address);
}

std::shared_ptr<ScriptHost> BasicHomePageView::scriptHost() { return std::make_shared<WebViewScriptHost>(webView_); }

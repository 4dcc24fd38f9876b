#include "shell/HomeContentView.h"

#include "foundation/ColorExt.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/ui/screen.h"
#include "shell/ApplicationManager.h"
#include "shell/DownloadFileManager.h"
#include "shell/LocalHtmlManager.h"

using namespace platform::ui;

namespace {
// A reply function name the page gave: a script identifier path ("a.b_c"), nothing else.
bool isFunctionName(const std::string& name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$' && c != '.') return false;
  return !std::isdigit(static_cast<unsigned char>(name.front())) && name.front() != '.' && name.back() != '.';
}
class WebViewScriptHost : public ScriptHost {
 public:
  explicit WebViewScriptHost(std::weak_ptr<WebView> view) : view_(std::move(view)) {}
  void evaluateJavaScript(const std::string& script, Completion completion) override {
    auto view = view_.lock();
    if (!view) {
      if (completion) platform::MainQueue::post([completion] { completion(platform::Error{"WebView", 1, "no web view"}); });
      return;
    }
    view->evaluateJavaScript(script, [completion](const platform::json&, const std::optional<platform::Error>& error) {
      if (completion) completion(error);
    });
  }

 private:
  std::weak_ptr<WebView> view_;
};
}  // namespace

std::shared_ptr<ScriptHost> HomeContentView::scriptHost() const {
  return std::make_shared<WebViewScriptHost>(std::static_pointer_cast<WebView>(webView_));
}

std::shared_ptr<HomeContentView> HomeContentView::make(Rect frame) {
  auto view = std::make_shared<HomeContentView>(frame);
  view->initWebView();
  return view;
}

std::shared_ptr<HomeContentView> HomeContentView::makePrivacyOverlay(Rect frame, int64_t) {
  auto view = std::make_shared<HomeContentView>(frame);
  view->overlay_ = true;
  view->layer.backgroundColor = ColorExt::colorWithHexString("#000000", 0.4);
  view->initWebView();
  view->webView_->load(LocalHtmlManager::deviceUrl(6));
  return view;
}

HomeContentView::HomeContentView(Rect frame) : View(frame) {
  wantsLayer = true;
  layer.backgroundColor = Color::white();
}

HomeContentView::~HomeContentView() {
  if (languageObserver_) platform::NotificationCenter::defaultCenter().removeObserver(languageObserver_);
  if (webView_) {
    webView_->removeScriptMessageHandler(kBridgeName);
    webView_->removeScriptMessageHandler(kDownloadName);
  }
}

WebViewConfiguration HomeContentView::getWebviewConfig() {
  WebViewConfiguration config;
  config.minimumFontSize = 0;
  config.javaScriptEnabled = true;
  // Pages open windows only on a user action.
  config.javaScriptCanOpenWindowsAutomatically = false;
  config.applicationNameForUserAgent = "WOrvane";
  std::weak_ptr<ScriptMessageHandler> self = std::static_pointer_cast<ScriptMessageHandler>(
      std::static_pointer_cast<HomeContentView>(shared_from_this()));
  config.userContentController->addScriptMessageHandler(self, kBridgeName);
  config.userContentController->addScriptMessageHandler(self, kDownloadName);
  return config;
}

void HomeContentView::initWebView() {
  webView_ = HomeBaseWebView::make(Rect{0, 0, 1200, 700}, getWebviewConfig());
  addSubview(webView_);
  layoutWebView();
  std::weak_ptr<View> weak = weak_from_this();
  languageObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      "RefreshLanguageNotification", [weak](const platform::Notification&) {
        auto run = [weak] {
          if (auto self = std::static_pointer_cast<HomeContentView>(weak.lock())) self->setWebLanguage();
        };
        if (platform::MainQueue::isMainThread())
          run();
        else
          platform::MainQueue::post(run);
      });
}

void HomeContentView::setFrame(Rect frame) {
  View::setFrame(frame);
  layoutWebView();
}

void HomeContentView::layoutWebView() {
  if (!webView_) return;
  const Rect b = bounds();
  if (!overlay_) {
    webView_->setFrame(b);
    return;
  }
  webView_->setFrame(HomeBaseWebView::overlayFrame(b));
}

void HomeContentView::userContentController(WebView&, const ScriptMessage& message) {
  if (message.name == kDownloadName) {
    if (message.body.is_string()) DownloadFileManager::downloadFile(message.body.get<std::string>());
    return;
  }
  if (message.name != kBridgeName) return;
  if (!LocalHtmlManager::isLocalPageAddress(message.frameURL)) {
    WL_LOG("bridge request from a page outside the resources dropped");
    return;
  }
  if (!message.body.is_object() || !message.body.contains("request") || !message.body["request"].is_string()) return;
  const std::string request = message.body["request"].get<std::string>();
  const std::string callback =
      message.body.contains("onSuccess") && message.body["onSuccess"].is_string() ? message.body["onSuccess"].get<std::string>() : "";
  if (!isFunctionName(callback)) {
    WL_LOG("bridge request without a usable reply function dropped");
    return;
  }
  auto& router = ApplicationManager::sharedApplicationManager();
  if (ApplicationManager::isAsynchronous(request)) {
    std::weak_ptr<View> weak = weak_from_this();
    router.getCustomPortContentWith(request, [weak, callback, page = message.frameURL](bool, const std::string& reply) {
      auto self = std::static_pointer_cast<HomeContentView>(weak.lock());
      if (!self) return;
      // A later answer goes only to the page that asked, never to one that replaced it.
      if (!self->webView_ || self->webView_->url() != page) {
        WL_LOG("bridge reply for a page that was replaced dropped");
        return;
      }
      self->injectJsCode(reply, callback);
    });
    return;
  }
  injectJsCode(router.getCustomPortContentWith(request), callback);
}

void HomeContentView::injectJsCode(const std::string& reply, const std::string& withBack) {
  if (reply.empty()) {
    WL_LOG("注入js失败");
    return;
  }
  webView_->evaluateJavaScript(withBack + "(" + reply + ");",
                               [withBack](const platform::json&, const std::optional<platform::Error>& error) {
                                 if (error) WL_LOG("error === %s,%s", error->message.c_str(), withBack.c_str());
                               });
}

void HomeContentView::setWebLanguage() {
  const std::string u = webView_->url();
  if (u.compare(0, 7, "file://") != 0) return;
  const std::string script = HomeBaseWebView::languageScript();
  webView_->evaluateJavaScript(script, [script, u](const platform::json&, const std::optional<platform::Error>& error) {
    if (error) WL_LOG("error setLang === %s,%s url = %s", error->message.c_str(), script.c_str(), u.c_str());
  });
}

#include "shell/HomePrivacyView.h"

#include "foundation/ColorExt.h"
#include "platform/log.h"
#include "platform/ui/screen.h"
#include "shell/LocalHtmlManager.h"

using namespace platform::ui;

std::shared_ptr<HomePrivacyView> HomePrivacyView::make(Rect frame) {
  auto view = std::make_shared<HomePrivacyView>(frame);
  view->privacyWebView_->load(LocalHtmlManager::deviceUrl(6));
  return view;
}

HomePrivacyView::HomePrivacyView(Rect frame) : View(frame) {
  wantsLayer = true;
  layer.backgroundColor = ColorExt::colorWithHexString("#000000", 0.4);
  privacyWebView_ = HomeBaseWebView::make(Rect{}, WebViewConfiguration{});
  addSubview(privacyWebView_);
  layoutWebView();
}

void HomePrivacyView::setFrame(Rect frame) {
  View::setFrame(frame);
  layoutWebView();
}

void HomePrivacyView::layoutWebView() {
  if (!privacyWebView_) return;
  privacyWebView_->setFrame(HomeBaseWebView::overlayFrame(bounds()));
}

void CustomSchemeHandler::startURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>& task) {
  WL_LOG("Intercepted request URL: %s", task->requestURL().c_str());
  task->didReceiveResponse("text/html", -1, "");
  task->didReceiveData(kPage);
  task->didFinish();
}

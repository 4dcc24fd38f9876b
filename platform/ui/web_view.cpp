#include "platform/ui/web_view.h"

#include "platform/log.h"
#include "platform/runloop.h"

namespace platform::ui {

void WebView::load(const std::string& address) {
  url_ = address;
  loaded_.push_back(address);
}

bool WebView::navigateFromPage(const std::string& address) {
  if (navigationPolicy && !navigationPolicy(address)) return false;
  load(address);
  return true;
}

void WebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
  scripts_.push_back(script);
  std::pair<json, std::optional<Error>> answer{nullptr, std::nullopt};
  if (evaluator_) answer = evaluator_(script);
  if (!completion) return;
  MainQueue::post([completion = std::move(completion), answer = std::move(answer)] {
    completion(answer.first, answer.second);
  });
}

void WebView::addScriptMessageHandler(const std::string& name, ScriptHandler handler) {
  handlers_[name] = std::move(handler);
}

void WebView::removeScriptMessageHandler(const std::string& name) { handlers_.erase(name); }

void WebView::postMessageFromPage(const std::string& name, json body) {
  std::weak_ptr<View> weak = weak_from_this();
  MainQueue::post([weak, name, body = std::move(body)] {
    auto self = std::static_pointer_cast<WebView>(weak.lock());
    if (!self) return;
    auto it = self->handlers_.find(name);
    if (it == self->handlers_.end()) {
      WL_LOG("script message for unknown handler %s dropped", name.c_str());
      return;
    }
    auto handler = it->second;
    handler(ScriptMessage{name, body});
  });
}

}  // namespace platform::ui

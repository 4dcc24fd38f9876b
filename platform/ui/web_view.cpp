#include "platform/ui/web_view.h"

#include <algorithm>
#include <cctype>

#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/ui/backend.h"

namespace platform::ui {

void UserContentController::addScriptMessageHandler(std::weak_ptr<ScriptMessageHandler> handler,
                                                    const std::string& name) {
  handlers_[name] = std::move(handler);
}

void UserContentController::removeScriptMessageHandlerForName(const std::string& name) { handlers_.erase(name); }

std::vector<std::string> UserContentController::handlerNames() const {
  std::vector<std::string> names;
  for (const auto& [name, h] : handlers_) names.push_back(name);
  return names;
}

std::shared_ptr<ScriptMessageHandler> UserContentController::handler(const std::string& name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : it->second.lock();
}

void URLSchemeTask::didReceiveResponse(const std::string& mimeType, int64_t expectedLength,
                                       const std::string& textEncodingName) {
  mimeType_ = mimeType;
  expectedLength_ = expectedLength;
  encoding_ = textEncodingName;
}

void URLSchemeTask::didReceiveData(const std::string& bytes) { data_ += bytes; }
void URLSchemeTask::didFinish() { finished_ = true; }
void URLSchemeTask::didFailWithError(const Error& error) { error_ = error; }

WebsiteDataStore& WebsiteDataStore::defaultDataStore() {
  static WebsiteDataStore store;
  return store;
}

void WebsiteDataStore::removeAllDataModifiedSince(double since, std::function<void()> completion) {
  ++removals_;
  if (const auto engine = installedBackend()->webViewEngine; engine && !hold_) {
    engine->removeWebsiteData(since, std::move(completion));
    return;
  }
  if (!completion) return;
  if (hold_) {
    held_.push_back(std::move(completion));
    return;
  }
  MainQueue::post(std::move(completion));
}

void WebsiteDataStore::completeHeldRemovals() {
  auto held = std::move(held_);
  held_.clear();
  for (auto& c : held) MainQueue::post(std::move(c));
}

void WebsiteDataStore::resetForTesting() {
  removals_ = 0;
  hold_ = false;
  held_.clear();
}

WebViewEngine* WebViewEngine::current() { return installedBackend()->webViewEngine.get(); }

WebView::~WebView() {
  if (auto* engine = WebViewEngine::current()) engine->forget(*this);
}

void WebView::engineCommitted(const std::string& address) {
  if (address == url_) return;
  url_ = address;
  loaded_.push_back(address);
}

void WebView::engineFinished() {
  if (auto d = delegate_.lock()) d->didFinishNavigation(*this);
}

void WebView::reload() {
  if (url_.empty()) return;
  loaded_.push_back(url_);
  if (const auto engine = installedBackend()->webViewEngine) engine->reload(*this);
}

std::vector<std::string> WebView::scriptMessageHandlerNames() const {
  std::vector<std::string> names = configuration_.userContentController->handlerNames();
  for (const auto& [name, h] : handlers_)
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  return names;
}

WebView::WebView(Rect frame, WebViewConfiguration configuration)
    : View(frame), configuration_(std::move(configuration)) {
  if (!configuration_.userContentController)
    configuration_.userContentController = std::make_shared<UserContentController>();
}

std::string WebView::userAgent() const {
  if (!customUserAgent.empty()) return customUserAgent;
  std::string agent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";
  if (!configuration_.applicationNameForUserAgent.empty()) agent += " " + configuration_.applicationNameForUserAgent;
  return agent;
}

std::string WebView::securityOrigin(const std::string& address) {
  if (const auto engine = installedBackend()->webViewEngine)
    if (auto o = engine->originOf(address)) return *o;
  auto lower = [](std::string t) {
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    return t;
  };
  const auto colon = address.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(address[0]))) return "";
  const std::string scheme = lower(address.substr(0, colon));
  for (unsigned char c : scheme)
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "";
  if (scheme == "file") return "file://";
  const bool special = scheme == "http" || scheme == "https";
  // In http and https addresses a backslash is a slash, as browsers read them.
  const std::string separators = special ? "/\\?#" : "/?#";
  size_t start = colon + 1;
  if (special) {
    while (start < address.size() && (address[start] == '/' || address[start] == '\\')) ++start;
  } else {
    if (address.compare(start, 2, "//") != 0) return "";
    start += 2;
  }
  std::string authority = address.substr(start, address.find_first_of(separators, start) - start);
  // Credentials before the host are not part of it.
  if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::string host = authority, port;
  if (auto c = authority.rfind(':'); c != std::string::npos && authority.find(']', c) == std::string::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  if (host.empty()) return "";
  for (unsigned char c : port)
    if (!std::isdigit(c)) return "";
  while (port.size() > 1 && port.front() == '0') port.erase(0, 1);
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
  return scheme + "://" + lower(host) + (port.empty() ? "" : ":" + port);
}

bool WebView::allowed(const NavigationAction& action) {
  if (navigationPolicy && !navigationPolicy(action.url)) return false;
  if (auto d = delegate_.lock(); d && !d->decidePolicyForNavigationAction(*this, action)) return false;
  return true;
}

void WebView::commit(const std::string& address) {
  url_ = address;
  loaded_.push_back(address);
  if (const auto engine = installedBackend()->webViewEngine) {
    engine->load(*this, address);
    return;
  }
  std::string scheme = address.substr(0, address.find(':'));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  auto h = scheme.size() < address.size() ? configuration_.urlSchemeHandlers.find(scheme)
                                          : configuration_.urlSchemeHandlers.end();
  if (h != configuration_.urlSchemeHandlers.end() && h->second) {
    h->second->startURLSchemeTask(*this, std::make_shared<URLSchemeTask>(address));
  }
  std::weak_ptr<View> weak = weak_from_this();
  MainQueue::post([weak, address] {
    auto self = std::static_pointer_cast<WebView>(weak.lock());
    if (!self || self->url_ != address) return;
    if (auto d = self->delegate_.lock()) d->didFinishNavigation(*self);
  });
}

bool WebView::load(const std::string& address) {
  if (!allowed(NavigationAction{address, true, false})) return false;
  commit(address);
  return true;
}

bool WebView::navigateFromPage(const std::string& address) { return navigateFromPage(NavigationAction{address}); }

bool WebView::navigateFromPage(const NavigationAction& action) {
  if (!allowed(action)) return false;
  commit(action.url);
  return true;
}

std::shared_ptr<WebView> WebView::openWindowFromPage(const NavigationAction& action) {
  if (!action.userGesture && !configuration_.javaScriptCanOpenWindowsAutomatically) {
    WL_LOG("window opened by a page without a user action blocked");
    return nullptr;
  }
  auto d = delegate_.lock();
  return d ? d->createWebViewWithConfiguration(*this, action) : nullptr;
}

void WebView::alertFromPage(const std::string& message, std::function<void()> done) {
  auto d = delegate_.lock();
  auto finish = done ? std::move(done) : [] {};
  if (d) {
    d->runJavaScriptAlertPanelWithMessage(*this, message, std::move(finish));
  } else {
    finish();
  }
}

void WebView::chooseFilesFromPage(const OpenPanelParameters& parameters,
                                  std::function<void(std::optional<std::vector<std::string>>)> done) {
  auto d = delegate_.lock();
  if (d) {
    d->runOpenPanelWithParameters(*this, parameters, std::move(done));
  } else if (done) {
    done(std::nullopt);
  }
}

void WebView::failLoadFromPage(const Error& error) {
  if (auto d = delegate_.lock()) d->didFailNavigation(*this, error);
}

void WebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
  scripts_.push_back(script);
  if (const auto engine = installedBackend()->webViewEngine) {
    engine->evaluate(*this, script, std::move(completion));
    return;
  }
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

void WebView::removeScriptMessageHandler(const std::string& name) {
  handlers_.erase(name);
  configuration_.userContentController->removeScriptMessageHandlerForName(name);
}

bool WebView::hasScriptMessageHandler(const std::string& name) const {
  return handlers_.count(name) != 0 || configuration_.userContentController->hasScriptMessageHandler(name);
}

void WebView::postMessageFromPage(const std::string& name, json body, std::optional<std::string> frameURL) {
  std::weak_ptr<View> weak = weak_from_this();
  std::string frame = frameURL ? *frameURL : url_;
  MainQueue::post([weak, name, body = std::move(body), frame] {
    auto self = std::static_pointer_cast<WebView>(weak.lock());
    if (!self) return;
    ScriptMessage message{name, body, frame};
    if (auto it = self->handlers_.find(name); it != self->handlers_.end()) {
      auto handler = it->second;
      handler(message);
      return;
    }
    const auto& controller = *self->configuration_.userContentController;
    if (auto owner = controller.handler(name)) {
      owner->userContentController(*self, message);
      return;
    }
    WL_LOG("script message for %s handler %s dropped", controller.hasScriptMessageHandler(name) ? "released" : "unknown",
           name.c_str());
  });
}

}  // namespace platform::ui

// The web view model: a view that loads addresses, evaluates scripts and receives
// script messages, with nothing rendered. The shape follows what a real engine
// (WebKitGTK 4.1) offers, so a backend can sit behind the same interface:
//
// - A configuration made before the view: minimum font size, scripts on, whether
//   scripts may open windows without a user action, the application name added to
//   the user agent, the content controller with the script message handlers, and
//   handlers of custom address schemes.
// - Script message handlers by name, held weakly: a handler whose owner is gone is
//   skipped (logged), so a view that owns its web view is not kept alive by it.
//   A message carries the address of the frame that posted it.
// - One delegate (navigation and UI), held weakly: the policy of every navigation,
//   load finished or failed, requests for new windows, script alerts, file choosers.
// - Website data removal on the default data store, completed on the main queue.
//
// load() asks the delegate's policy (and the older navigationPolicy function), then
// makes the address current and reports the load finished on the main queue; an
// address of a registered custom scheme is answered by its handler first. Page-side
// calls (navigateFromPage, postMessageFromPage, openWindowFromPage, alertFromPage,
// chooseFilesFromPage, failLoadFromPage) are what a page would do; tests and the
// page player use them. evaluateJavaScript records the script and answers on the
// main queue from the page side's evaluator (absent: a null result).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/json.h"
#include "platform/ui/view.h"

namespace platform::ui {

class WebView;

struct ScriptMessage {
  std::string name;
  json body;
  // Address of the page that posted the message. WebKitGTK's messages name no
  // document: there the engine hands each load of the top frame a nonce before the
  // page's scripts run (as window.__orvaneLoadNonce), and a message from the top frame
  // whose object carries the current load's nonce under "nonce" is credited to that
  // load's address (the nonce taken out); any other message (a sub-frame, a page that
  // has been replaced) has an empty address.
  std::string frameURL;
};

// Answers the messages posted to one or more names.
class ScriptMessageHandler {
 public:
  virtual ~ScriptMessageHandler() = default;
  virtual void userContentController(WebView& webView, const ScriptMessage& message) = 0;
};

class UserContentController {
 public:
  // Replaces a handler of the same name. The owner is held weakly.
  void addScriptMessageHandler(std::weak_ptr<ScriptMessageHandler> handler, const std::string& name);
  void removeScriptMessageHandlerForName(const std::string& name);
  bool hasScriptMessageHandler(const std::string& name) const { return handlers_.count(name) != 0; }
  std::vector<std::string> handlerNames() const;
  // The live owner of the name, or null.
  std::shared_ptr<ScriptMessageHandler> handler(const std::string& name) const;

 private:
  std::map<std::string, std::weak_ptr<ScriptMessageHandler>> handlers_;
};

// One task of a custom scheme: the handler answers with a response, data and finish.
class URLSchemeTask {
 public:
  explicit URLSchemeTask(std::string url) : url_(std::move(url)) {}
  const std::string& requestURL() const { return url_; }
  // expectedLength -1: not given; an empty encoding name: none.
  void didReceiveResponse(const std::string& mimeType, int64_t expectedLength, const std::string& textEncodingName);
  void didReceiveData(const std::string& bytes);
  void didFinish();
  void didFailWithError(const Error& error);

  const std::string& mimeType() const { return mimeType_; }
  int64_t expectedLength() const { return expectedLength_; }
  const std::string& textEncodingName() const { return encoding_; }
  const std::string& data() const { return data_; }
  bool finished() const { return finished_; }
  const std::optional<Error>& error() const { return error_; }

 private:
  std::string url_;
  std::string mimeType_;
  int64_t expectedLength_ = -1;
  std::string encoding_;
  std::string data_;
  bool finished_ = false;
  std::optional<Error> error_;
};

class URLSchemeHandler {
 public:
  virtual ~URLSchemeHandler() = default;
  virtual void startURLSchemeTask(WebView& webView, const std::shared_ptr<URLSchemeTask>& task) = 0;
  virtual void stopURLSchemeTask(WebView& webView, const std::shared_ptr<URLSchemeTask>& task) = 0;
};

struct WebViewConfiguration {
  double minimumFontSize = 0;
  bool javaScriptEnabled = true;
  bool javaScriptCanOpenWindowsAutomatically = false;
  std::string applicationNameForUserAgent;
  std::shared_ptr<UserContentController> userContentController = std::make_shared<UserContentController>();
  std::map<std::string, std::shared_ptr<URLSchemeHandler>> urlSchemeHandlers;  // by scheme, lower case
};

struct NavigationAction {
  std::string url;
  // False when the page asked for a new window (a link with a new-window target,
  // window.open).
  bool targetFrameIsMain = true;
  // The navigation follows a click or key press of the user.
  bool userGesture = false;
  // The navigation loads a frame inside the page (an iframe), not the page itself.
  bool subFrame = false;
};

struct OpenPanelParameters {
  bool allowsMultipleSelection = false;
  bool allowsDirectories = false;
};

// Navigation and UI delegate.
class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  // True allows the navigation.
  virtual bool decidePolicyForNavigationAction(WebView&, const NavigationAction&) { return true; }
  virtual void didFinishNavigation(WebView&) {}
  virtual void didFailNavigation(WebView&, const Error&) {}
  // A new view for a page's new window, or null for none.
  virtual std::shared_ptr<WebView> createWebViewWithConfiguration(WebView&, const NavigationAction&) {
    return nullptr;
  }
  virtual bool shouldPreviewElement(WebView&) { return true; }
  // `done` gets the chosen file addresses, or nothing when cancelled.
  virtual void runOpenPanelWithParameters(WebView&, const OpenPanelParameters&,
                                          std::function<void(std::optional<std::vector<std::string>>)> done) {
    done(std::nullopt);
  }
  virtual void runJavaScriptAlertPanelWithMessage(WebView&, const std::string&, std::function<void()> done) {
    done();
  }
};

// The default website data store: cookies, caches, local storage of the pages.
class WebsiteDataStore {
 public:
  static WebsiteDataStore& defaultDataStore();
  // Removes the data of every type modified since `sinceUnixTime`; the completion
  // runs on the main queue when the removal has ended.
  void removeAllDataModifiedSince(double sinceUnixTime, std::function<void()> completion);
  // Model: how many removals were asked for; tests may hold completions back.
  int removals() const { return removals_; }
  void setHoldsCompletions(bool hold) { hold_ = hold; }
  void completeHeldRemovals();
  size_t heldRemovals() const { return held_.size(); }
  void resetForTesting();

 private:
  int removals_ = 0;
  bool hold_ = false;
  std::vector<std::function<void()>> held_;
};

// A browser engine behind the model (the desktop backend's WebKitGTK, its
// `webViewEngine` part). When one is installed, load(), reload() and
// evaluateJavaScript() go to the engine after the model's
// own checks, website data removal goes to its data store, and the engine reports
// back through the page-side calls, engineCommitted() and engineFinished().
class WebViewEngine {
 public:
  virtual ~WebViewEngine() = default;
  virtual void load(WebView& view, const std::string& address) = 0;
  virtual void reload(WebView& view) = 0;
  virtual void evaluate(WebView& view, const std::string& script,
                        std::function<void(const json&, const std::optional<Error>&)> completion) = 0;
  virtual void removeWebsiteData(double sinceUnixTime, std::function<void()> completion) = 0;
  // The model view is going away.
  virtual void forget(WebView& view) = 0;
  // The engine's security origin of an address ("" for none); absent: the model's rule.
  virtual std::optional<std::string> originOf(const std::string& address) { return std::nullopt; }
  // The installed engine, null when none is (it lives while it is installed).
  static WebViewEngine* current();
};

class WebView : public View {
 public:
  explicit WebView(Rect frame = {}, WebViewConfiguration configuration = {});
  ~WebView() override;
  using ScriptCompletion = std::function<void(const json& result, const std::optional<Error>& error)>;
  using ScriptHandler = std::function<void(const ScriptMessage&)>;
  // Page side: answers a script with a result or an error.
  using Evaluator = std::function<std::pair<json, std::optional<Error>>(const std::string& script)>;

  const WebViewConfiguration& configuration() const { return configuration_; }

  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

  // False when the policy refused it.
  bool load(const std::string& address);
  const std::string& url() const { return url_; }
  const std::vector<std::string>& loadedURLs() const { return loaded_; }
  void reload();

  // The user agent: the engine's, then the configuration's application name.
  std::string userAgent() const;
  std::string customUserAgent;
  // Off: the view draws no background of its own (the layer's colour shows).
  bool drawsBackground = true;

  // Decides page-started navigations besides the delegate; absent allows all.
  std::function<bool(const std::string& address)> navigationPolicy;
  // Page side: a navigation the page starts. True when it was allowed (and made).
  bool navigateFromPage(const std::string& address);
  bool navigateFromPage(const NavigationAction& action);
  // Page side: a page asks for a new window. Without a user action it is refused
  // unless the configuration lets scripts open windows. Returns the new view, if any.
  std::shared_ptr<WebView> openWindowFromPage(const NavigationAction& action);
  void alertFromPage(const std::string& message, std::function<void()> done = {});
  void chooseFilesFromPage(const OpenPanelParameters& parameters,
                           std::function<void(std::optional<std::vector<std::string>>)> done);
  void failLoadFromPage(const Error& error);

  void evaluateJavaScript(const std::string& script, ScriptCompletion completion = {});
  const std::vector<std::string>& evaluatedScripts() const { return scripts_; }
  void setEvaluator(Evaluator evaluator) { evaluator_ = std::move(evaluator); }

  // Handlers of this view alone (beside the configuration's content controller).
  void addScriptMessageHandler(const std::string& name, ScriptHandler handler);
  void removeScriptMessageHandler(const std::string& name);
  bool hasScriptMessageHandler(const std::string& name) const;
  // Page side: posts a message to the handler of that name from a frame (the
  // current address when not given).
  void postMessageFromPage(const std::string& name, json body, std::optional<std::string> frameURL = std::nullopt);

  // Engine side: whether the host lets a navigation happen (the navigation policy,
  // then the delegate), a navigation the engine made current, and its load finished.
  bool allowed(const NavigationAction& action);
  void engineCommitted(const std::string& address);
  void engineFinished();
  // "scheme://host[:port]" of an address in lower case, a default port left out; ""
  // when it has none. The engine's answer where one is set; the model follows the
  // browsers' rule for http and https, where a backslash counts as a slash (so
  // "https://a.example\@b.example/" is a.example).
  static std::string securityOrigin(const std::string& address);
  // Names of the script message handlers (the view's own and the controller's).
  std::vector<std::string> scriptMessageHandlerNames() const;

  // A load not finished within this many seconds (0: no limit) is stopped and
  // reported to the delegate as failed by the engine.
  double loadTimeoutSeconds = 0;

 private:
  void commit(const std::string& address);

  WebViewConfiguration configuration_;
  std::weak_ptr<WebViewDelegate> delegate_;
  std::string url_;
  std::vector<std::string> loaded_;
  std::vector<std::string> scripts_;
  Evaluator evaluator_;
  std::map<std::string, ScriptHandler> handlers_;
};

}  // namespace platform::ui

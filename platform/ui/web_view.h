// The web view model: a view that loads addresses, evaluates scripts and receives
// script messages, with nothing rendered.
//
// load() records the address as the current one. A navigation the page starts
// (navigateFromPage, used by tests and the page player) first asks the navigation
// policy; a refused one changes nothing. evaluateJavaScript records the script and
// answers on the main queue from the page side's evaluator (absent: a null result).
// Script message handlers are kept by name; a message the page posts reaches the
// handler of its name on the main queue, and a message for an unknown name is
// logged and dropped.
#pragma once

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

struct ScriptMessage {
  std::string name;
  json body;
};

class WebView : public View {
 public:
  using View::View;
  using ScriptCompletion = std::function<void(const json& result, const std::optional<Error>& error)>;
  using ScriptHandler = std::function<void(const ScriptMessage&)>;
  // Page side: answers a script with a result or an error.
  using Evaluator = std::function<std::pair<json, std::optional<Error>>(const std::string& script)>;

  void load(const std::string& address);
  const std::string& url() const { return url_; }
  const std::vector<std::string>& loadedURLs() const { return loaded_; }
  void reload() { if (!url_.empty()) loaded_.push_back(url_); }

  // Decides page-started navigations; absent allows all.
  std::function<bool(const std::string& address)> navigationPolicy;
  // True when the navigation was allowed (and made).
  bool navigateFromPage(const std::string& address);

  void evaluateJavaScript(const std::string& script, ScriptCompletion completion = {});
  const std::vector<std::string>& evaluatedScripts() const { return scripts_; }
  void setEvaluator(Evaluator evaluator) { evaluator_ = std::move(evaluator); }

  void addScriptMessageHandler(const std::string& name, ScriptHandler handler);
  void removeScriptMessageHandler(const std::string& name);
  bool hasScriptMessageHandler(const std::string& name) const { return handlers_.count(name) != 0; }
  // Page side: posts a message to the handler of that name.
  void postMessageFromPage(const std::string& name, json body);

 private:
  std::string url_;
  std::vector<std::string> loaded_;
  std::vector<std::string> scripts_;
  Evaluator evaluator_;
  std::map<std::string, ScriptHandler> handlers_;
};

}  // namespace platform::ui

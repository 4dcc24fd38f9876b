// Plays a local page's side of the script bridge on the model web view, as the
// pages' scripts do: it posts "CefViewQuery" messages {"request", "onSuccess"} from
// a frame address (the page's own by default), takes the scripts the native side
// evaluates, parses the "fn(arg);" replies and "data" a second time, and keeps what
// "setLang", "showFirmwareUpgrade" and "localStorage.setItem" were given. Dialogs
// the requests raise are answered from a script (open panel, alert buttons).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/ui/web_view.h"

namespace pageplayer {

struct Reply {
  std::string function;  // the reply function called
  platform::json object;  // the reply object as the page receives it
  platform::json data;    // "data" parsed again (null for ""; the text when not JSON)
  std::string request() const { return object.value("request", ""); }
};

// One evaluated script the player understood as a call "name(argument);".
struct Call {
  std::string function;
  platform::json argument;  // the object, or the text of a quoted string
};

// Parses "name(<JSON>);" or "name('<text>');"; absent for any other script.
std::optional<Call> parseCall(const std::string& script);
// The text of a single-quoted script string literal (without the quotes).
std::string unquoteScriptString(const std::string& literal);

class PagePlayer {
 public:
  explicit PagePlayer(std::shared_ptr<platform::ui::WebView> view);
  ~PagePlayer();

  // Posts a request; the reply function is "cb<N>". Returns N.
  int post(const std::string& request, std::optional<std::string> frameURL = std::nullopt);
  // Posts and runs the main queue until idle; the reply, absent when none came.
  std::optional<Reply> ask(const std::string& request, std::optional<std::string> frameURL = std::nullopt);
  // The reply to post N, once it has come.
  std::optional<Reply> replyTo(int n) const;
  // Posts a download message ("PlaySound").
  void playSound(const std::string& address);

  // Answers for the dialogs the next requests raise.
  void willChooseFile(const std::string& path);
  void willCancelPanel();
  void willPressButton(const std::string& title);

  const std::vector<Reply>& replies() const { return replies_; }
  const std::vector<Call>& calls() const { return calls_; }
  std::vector<std::string> languages() const;  // every setLang argument, in order
  int firmwareBadges() const;                  // showFirmwareUpgrade('1') calls
  std::optional<std::string> localStorage(const std::string& key) const;
  // Scripts the player did not understand.
  const std::vector<std::string>& otherScripts() const { return other_; }

 private:
  void take(const std::string& script);
  std::shared_ptr<platform::ui::WebView> view_;
  int next_ = 1;
  std::vector<Reply> replies_;
  std::vector<Call> calls_;
  std::vector<std::string> other_;
  std::vector<std::pair<std::string, std::string>> storage_;
};

}  // namespace pageplayer

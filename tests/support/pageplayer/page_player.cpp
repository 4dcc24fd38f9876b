#include "tests/support/pageplayer/page_player.h"

#include <cctype>

#include "platform/runloop.h"
#include "platform/ui/dialogs.h"

namespace pageplayer {

using platform::json;

std::string unquoteScriptString(const std::string& literal) {
  std::string out;
  for (size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] != '\\' || i + 1 >= literal.size()) {
      out += literal[i];
      continue;
    }
    const char c = literal[++i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x':
        if (i + 2 < literal.size()) {
          out += static_cast<char>(std::stoi(literal.substr(i + 1, 2), nullptr, 16));
          i += 2;
        }
        break;
      case 'u':
        if (i + 4 < literal.size()) {
          const int code = std::stoi(literal.substr(i + 1, 4), nullptr, 16);
          if (code < 0x80) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          i += 4;
        }
        break;
      default: out += c;
    }
  }
  return out;
}

// The end of a single-quoted literal starting at `open`, or npos.
static size_t closingQuote(const std::string& s, size_t open) {
  for (size_t i = open + 1; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '\'') {
      return i;
    }
  }
  return std::string::npos;
}

std::optional<Call> parseCall(const std::string& script) {
  const size_t paren = script.find('(');
  if (paren == std::string::npos || paren == 0) return std::nullopt;
  const std::string name = script.substr(0, paren);
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$' && c != '.') return std::nullopt;
  if (script.size() < paren + 3 || script.compare(script.size() - 2, 2, ");") != 0) return std::nullopt;
  const std::string arg = script.substr(paren + 1, script.size() - paren - 3);
  if (!arg.empty() && arg.front() == '\'') {
    const size_t end = closingQuote(arg, 0);
    if (end != arg.size() - 1) return std::nullopt;
    return Call{name, unquoteScriptString(arg.substr(1, end - 1))};
  }
  auto parsed = platform::parseJson(arg);
  if (!parsed) return std::nullopt;
  return Call{name, *parsed};
}

PagePlayer::PagePlayer(std::shared_ptr<platform::ui::WebView> view) : view_(std::move(view)) {
  view_->setEvaluator([this](const std::string& script) -> std::pair<json, std::optional<platform::Error>> {
    take(script);
    return {nullptr, std::nullopt};
  });
}

PagePlayer::~PagePlayer() { view_->setEvaluator(nullptr); }

void PagePlayer::take(const std::string& script) {
  static const std::string kSetItem = "localStorage.setItem('";
  if (script.compare(0, kSetItem.size(), kSetItem) == 0) {
    const size_t keyStart = kSetItem.size() - 1;
    const size_t keyEnd = closingQuote(script, keyStart);
    const size_t valueStart = keyEnd == std::string::npos ? keyEnd : script.find('\'', keyEnd + 1);
    const size_t valueEnd = valueStart == std::string::npos ? valueStart : closingQuote(script, valueStart);
    if (valueEnd != std::string::npos && script.substr(valueEnd) == "');") {
      storage_.emplace_back(unquoteScriptString(script.substr(keyStart + 1, keyEnd - keyStart - 1)),
                            unquoteScriptString(script.substr(valueStart + 1, valueEnd - valueStart - 1)));
      return;
    }
  }
  auto call = parseCall(script);
  if (!call) {
    other_.push_back(script);
    return;
  }
  calls_.push_back(*call);
  if (call->argument.is_object() && call->argument.contains("request")) {
    Reply r{call->function, call->argument, nullptr};
    const json& data = call->argument["data"];
    if (data.is_string() && !data.get<std::string>().empty()) {
      auto parsed = platform::parseJson(data.get<std::string>());
      r.data = parsed ? *parsed : data;
    }
    replies_.push_back(std::move(r));
  }
}

int PagePlayer::post(const std::string& request, std::optional<std::string> frameURL) {
  const int n = next_++;
  view_->postMessageFromPage("CefViewQuery", json{{"request", request}, {"onSuccess", "cb" + std::to_string(n)}},
                             std::move(frameURL));
  return n;
}

std::optional<Reply> PagePlayer::ask(const std::string& request, std::optional<std::string> frameURL) {
  const int n = post(request, std::move(frameURL));
  platform::RunLoop::main().runUntilIdle();
  return replyTo(n);
}

std::optional<Reply> PagePlayer::replyTo(int n) const {
  const std::string name = "cb" + std::to_string(n);
  for (const auto& r : replies_)
    if (r.function == name) return r;
  return std::nullopt;
}

void PagePlayer::playSound(const std::string& address) { view_->postMessageFromPage("PlaySound", address); }

void PagePlayer::willChooseFile(const std::string& path) { platform::ui::DialogScript::answerNextPanel({path}); }
void PagePlayer::willCancelPanel() { platform::ui::DialogScript::cancelNextPanel(); }
void PagePlayer::willPressButton(const std::string& title) {
  platform::ui::DialogScript::answerNextAlertWithButton(title);
}

std::vector<std::string> PagePlayer::languages() const {
  std::vector<std::string> out;
  for (const auto& c : calls_)
    if (c.function == "setLang" && c.argument.is_string()) out.push_back(c.argument.get<std::string>());
  return out;
}

int PagePlayer::firmwareBadges() const {
  int n = 0;
  for (const auto& c : calls_)
    if (c.function == "showFirmwareUpgrade" && c.argument == "1") ++n;
  return n;
}

std::optional<std::string> PagePlayer::localStorage(const std::string& key) const {
  std::optional<std::string> value;
  for (const auto& [k, v] : storage_)
    if (k == key) value = v;
  return value;
}

}  // namespace pageplayer

// Every UI text the code looks up is in every string table: the literal keys passed to
// the lookup functions (and to each file's own wrappers of them) in the program's
// sources, the language names of the shipped language lists, and the keys the local
// pages look up in their own tables. A key missing from a table shows the Chinese key.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "foundation/PLWLocalizedString.h"
#include "platform/json.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text between the brace at `open` and its partner.
std::string braceBody(const std::string& text, size_t open) {
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) return text.substr(open, i - open + 1);
  }
  return text.substr(open);
}

// Key -> where it was found ("voice/SpeechParsingManager.cpp"), over the layers' sources.
std::map<std::string, std::string> keysLookedUpInTheCode() {
  const fs::path root = ORVANE_SOURCE_DIR;
  std::vector<std::pair<fs::path, std::string>> sources;
  for (const char* layer : {"platform", "foundation", "config", "device", "voice", "translate", "shell"})
    for (const auto& e : fs::recursive_directory_iterator(root / layer))
      if ((e.path().extension() == ".cpp" || e.path().extension() == ".h") &&
          e.path().filename().string().rfind("PLWLocalizedString", 0) != 0)
        sources.emplace_back(e.path().lexically_relative(root), readText(e.path()));
  // A function of one text parameter that hands it to a lookup is a wrapper: L(key),
  // localized(key), toast(key, seconds), showHint(key), optionText(chinese).
  const std::regex definition(
      R"re((?:\w+::)*(\w+)\((?:const\s+)?(?:char\s*\*|std::string\s*&)\s*(\w+)[^)]*\)\s*(?:const\s*)?\{)re");
  struct Definition {
    std::string name, param, body;
  };
  std::vector<Definition> definitions;
  for (const auto& [path, text] : sources)
    for (size_t at = text.find("(const "); at != std::string::npos; at = text.find("(const ", at + 1)) {
      const size_t lineStart = text.rfind('\n', at) + 1;
      const size_t brace = text.find('{', at);
      if (brace == std::string::npos || brace - at > 200) continue;
      std::smatch m;
      const std::string head = text.substr(lineStart, brace + 1 - lineStart);
      if (std::regex_search(head, m, definition) && m.suffix().length() == 0)
        definitions.push_back({m[1], m[2], braceBody(text, brace)});
    }
  std::set<std::string> lookups = {"plwAppLocalizedString", "plwLocalizedString"};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& d : definitions) {
      if (lookups.count(d.name)) continue;
      for (const auto& lookup : lookups)
        if (d.body.find(lookup + "(") != std::string::npos &&
            std::regex_search(d.body, std::regex("\\b" + lookup + "\\(\\s*" + d.param + "\\s*[,)]"))) {
          lookups.insert(d.name);
          grew = true;
          break;
        }
    }
  }
  std::map<std::string, std::string> keys;
  const std::regex literal(R"re(\(\s*"((?:[^"\\]|\\.)+)")re");
  for (const auto& lookup : lookups)
    for (const auto& [path, text] : sources)
      for (size_t at = text.find(lookup + "("); at != std::string::npos; at = text.find(lookup + "(", at + 1)) {
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
        const std::string call = text.substr(at + lookup.size(), 400);
        std::smatch m;
        if (std::regex_search(call, m, literal, std::regex_constants::match_continuous)) keys.emplace(m[1], path.string());
      }
  return keys;
}

std::map<std::string, std::string> table(const std::string& code) {
  return PLWLocalizedString::parseStringsTable(
      readText(platform::AppPaths::resources() / (code + ".lproj") / "Localizable.strings"));
}

TEST(LookedUpKeys, EveryLiteralKeyOfTheCodeIsInEveryTable) {
  const auto keys = keysLookedUpInTheCode();
  // The collector sees direct calls and each kind of wrapper.
  for (const char* known : {"打开Bravik Deskmate", "复制", "重新授权", "长按说话，松开翻译成指定外语",
                            "正在识别,请稍后...", "修改生效需要重启程序，是否重启?", "浮窗模式"})
    EXPECT_EQ(keys.count(known), 1u) << "the collector missed " << known;
  for (const auto& code : PLWLocalizedString::knownTables()) {
    SCOPED_TRACE(code);
    const auto t = table(code);
    for (const auto& [key, where] : keys) EXPECT_EQ(t.count(key), 1u) << "\"" << key << "\" (" << where << ")";
  }
}

TEST(LookedUpKeys, TheLanguageListsNamesAreInEveryTable) {
  auto lists = platform::parseJson(readText(platform::AppPaths::resources() / "google_language.json"));
  ASSERT_TRUE(lists && lists->is_object());
  std::set<std::string> names;
  for (const auto& [list, items] : lists->items())
    for (const auto& item : items)
      if (item.contains("text")) names.insert(item["text"].get<std::string>());
  ASSERT_TRUE(names.count("英语"));
  for (const auto& code : PLWLocalizedString::knownTables()) {
    SCOPED_TRACE(code);
    const auto t = table(code);
    for (const auto& name : names) EXPECT_EQ(t.count(name), 1u) << name;
  }
}

TEST(LookedUpKeys, EveryKeyAPageLooksUpIsInEachOfItsTables) {
  std::string text = readText(platform::AppPaths::resources() / "common" / "strings.js");
  const std::string start = "window.ORVANE_STRINGS = ";
  ASSERT_NE(text.find(start), std::string::npos);
  text = text.substr(text.find(start) + start.size());
  auto tables = platform::parseJson(text.substr(0, text.rfind(';')));
  ASSERT_TRUE(tables && tables->is_object());
  // t('key'), data-i18n="key", data-i18n-placeholder="key", an option's key ({key: 'k'}),
  // and the keys of the pages' option tables ([value, 'fn.calculator']).
  const std::regex used(
      R"re((?:data-i18n(?:-placeholder)?=|'data-i18n(?:-placeholder)?': |\bt\(|\bkey: |\[-?\d+, )["']([a-zA-Z]+\.[a-zA-Z.]+)["'])re");
  std::map<std::string, std::string> keys;
  for (const char* folder : {"common", "orvane_new", "orvane_old"})
    for (const auto& e : fs::directory_iterator(platform::AppPaths::resources() / folder)) {
      if (e.path().filename() == "strings.js") continue;
      if (e.path().extension() != ".js" && e.path().extension() != ".html") continue;
      const std::string page = readText(e.path());
      for (std::sregex_iterator it(page.begin(), page.end(), used), end; it != end; ++it)
        keys.emplace((*it)[1], e.path().filename().string());
    }
  ASSERT_TRUE(keys.count("device.title"));
  for (const auto& [code, strings] : tables->items()) {
    SCOPED_TRACE(code);
    for (const auto& [key, where] : keys) EXPECT_TRUE(strings.contains(key)) << key << " (" << where << ")";
  }
}

}  // namespace

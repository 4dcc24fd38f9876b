#include "foundation/PLWLocalizedString.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

std::mutex gMutex;
std::function<std::string()> gSource;
std::map<std::string, std::map<std::string, std::string>> gTables;  // by folder path

std::vector<std::string> splitTag(const std::string& tag) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : tag) {
    if (c == '-' || c == '_') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

// The text of the key in the table of the code; the key itself when the code names
// no known table or the table lacks the key.
std::string lookup(const std::string& code, const std::string& key) {
  const auto& known = PLWLocalizedString::knownTables();
  if (std::find(known.begin(), known.end(), code) == known.end()) return key;
  auto folder = (platform::AppPaths::resources() / (code + ".lproj")).string();
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gTables.find(folder);
  if (it == gTables.end()) {
    std::string text, error;
    std::map<std::string, std::string> table;
    if (platform::AppPaths::readFile(folder + "/Localizable.strings", text)) {
      table = PLWLocalizedString::parseStringsTable(text, &error);
      if (!error.empty()) WL_LOG("string table %s.lproj: %s", code.c_str(), error.c_str());
    }
    it = gTables.emplace(folder, std::move(table)).first;
  }
  auto entry = it->second.find(key);
  return entry == it->second.end() ? key : entry->second;
}

std::string firstPreferred() {
  auto langs = PLWLocalizedString::preferredLanguages();
  return langs.empty() ? "en" : langs.front();
}

}  // namespace

const std::vector<std::string>& PLWLocalizedString::knownTables() {
  static const std::vector<std::string> k{"zh-Hans", "zh-Hant", "en", "de", "ja", "ko", "id", "vi", "es"};
  return k;
}

std::string PLWLocalizedString::languageTagFromLocale(const std::string& locale) {
  std::string s = locale;
  std::string modifier;
  if (auto at = s.find('@'); at != std::string::npos) {
    modifier = s.substr(at + 1);
    s.erase(at);
  }
  if (auto dot = s.find('.'); dot != std::string::npos) s.erase(dot);
  if (s.empty() || s == "C" || s == "POSIX") return "";
  auto parts = splitTag(s);
  std::string tag = platform::asciiLower(parts[0]);
  if (tag == "zh") {
    std::string region = parts.size() > 1 ? parts.back() : "";
    std::string r = platform::asciiLower(region);
    bool hant = platform::asciiLower(modifier) == "hant" || r == "tw" || r == "hk" || r == "mo";
    bool hasScript = parts.size() > 1 && parts[1].size() == 4;
    if (!hasScript) tag += hant ? "-Hant" : "-Hans";
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string p = parts[i];
    if (p.empty()) continue;
    if (p.size() == 4) {
      p = platform::asciiLower(p);
      p[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
    } else {
      for (auto& c : p) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    tag += "-" + p;
  }
  return tag;
}

std::vector<std::string> PLWLocalizedString::preferredLanguages() {
  std::vector<std::string> out;
  if (const char* language = std::getenv("LANGUAGE"); language && *language) {
    std::string list = language;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      std::string tag = languageTagFromLocale(list.substr(start, end - start));
      if (!tag.empty()) out.push_back(tag);
      start = end + 1;
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    std::string tag = languageTagFromLocale(v);
    if (!tag.empty() && std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(tag);
    break;  // the first one set decides, as the C library does
  }
  if (out.empty()) out.push_back("en");
  return out;
}

std::string PLWLocalizedString::tableCodeForTag(const std::string& tag) {
  auto parts = splitTag(tag);
  std::string primary = platform::asciiLower(parts[0]);
  if (primary == "zh") {
    for (size_t i = 1; i < parts.size(); ++i) {
      std::string p = platform::asciiLower(parts[i]);
      if (p == "hant") return "zh-Hant";
      if (p == "hans") return "zh-Hans";
    }
    for (size_t i = 1; i < parts.size(); ++i) {
      std::string p = platform::asciiLower(parts[i]);
      if (p == "tw" || p == "hk" || p == "mo") return "zh-Hant";
    }
    return "zh-Hans";
  }
  if (primary == "in") primary = "id";  // the old code of Indonesian
  for (const char* code : {"en", "de", "ja", "ko", "id", "vi", "es"})
    if (primary == code) return code;
  return "en";
}

int PLWLocalizedString::plwLocalizedInt() {
  std::string first = firstPreferred();
  WL_LOG("系统语言：%s", first.c_str());
  static const std::vector<std::string> order{"zh-Hans", "zh-Hant", "en", "de", "ja", "ko", "id", "vi"};
  std::string code = tableCodeForTag(first);
  auto it = std::find(order.begin(), order.end(), code);
  return it == order.end() ? 2 : static_cast<int>(it - order.begin());
}

std::string PLWLocalizedString::plwAppLocalizedString(const std::string& key) {
  std::function<std::string()> source;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    source = gSource;
  }
  std::string code = source ? source() : tableCodeForTag(firstPreferred());
  return lookup(code, key);
}

std::string PLWLocalizedString::plwLocalizedString(const std::string& key) {
  std::string code = tableCodeForTag(firstPreferred());
  if (code != "en" && code != "zh-Hans" && code != "zh-Hant") code = "en";
  return lookup(code, key);
}

void PLWLocalizedString::setUILanguageCodeSource(std::function<std::string()> source) {
  std::lock_guard<std::mutex> lock(gMutex);
  gSource = std::move(source);
}

void PLWLocalizedString::resetForTesting() {
  std::lock_guard<std::mutex> lock(gMutex);
  gSource = nullptr;
  gTables.clear();
}

namespace {

struct StringsParser {
  const std::string& s;
  size_t i = 0;
  int line = 1;
  std::string error;

  void fail(const std::string& what) {
    if (error.empty()) error = "line " + std::to_string(line) + ": " + what;
  }
  void skipSpaceAndComments() {
    while (i < s.size()) {
      char c = s[i];
      if (c == '\n') {
        ++line;
        ++i;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (s.compare(i, 2, "//") == 0) {
        while (i < s.size() && s[i] != '\n') ++i;
      } else if (s.compare(i, 2, "/*") == 0) {
        size_t end = s.find("*/", i + 2);
        if (end == std::string::npos) {
          fail("unterminated comment");
          i = s.size();
          return;
        }
        line += static_cast<int>(std::count(s.begin() + i, s.begin() + end, '\n'));
        i = end + 2;
      } else {
        return;
      }
    }
  }
  static void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  std::optional<std::string> quoted() {
    if (i >= s.size() || s[i] != '"') {
      fail("expected a quoted text");
      return std::nullopt;
    }
    ++i;
    std::string out;
    while (i < s.size()) {
      char c = s[i++];
      if (c == '"') return out;
      if (c == '\n') ++line;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i >= s.size()) break;
      char e = s[i++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'U':
        case 'u': {
          if (i + 4 > s.size()) {
            fail("short unicode escape");
            return std::nullopt;
          }
          uint32_t v = 0;
          for (int k = 0; k < 4; ++k) {
            char h = s[i + k];
            int d = std::isdigit(static_cast<unsigned char>(h)) ? h - '0'
                    : (h >= 'a' && h <= 'f')                     ? h - 'a' + 10
                    : (h >= 'A' && h <= 'F')                     ? h - 'A' + 10
                                                                 : -1;
            if (d < 0) {
              fail("bad unicode escape");
              return std::nullopt;
            }
            v = v * 16 + static_cast<uint32_t>(d);
          }
          i += 4;
          appendUtf8(out, v);
          break;
        }
        default: out += e; break;
      }
    }
    fail("unterminated text");
    return std::nullopt;
  }
};

}  // namespace

std::map<std::string, std::string> PLWLocalizedString::parseStringsTable(const std::string& text, std::string* error) {
  std::map<std::string, std::string> table;
  StringsParser p{text, 0, 1, {}};
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) p.i = 3;
  while (true) {
    p.skipSpaceAndComments();
    if (!p.error.empty() || p.i >= text.size()) break;
    auto key = p.quoted();
    if (!key) break;
    p.skipSpaceAndComments();
    if (p.i >= text.size() || text[p.i] != '=') {
      p.fail("expected '='");
      break;
    }
    ++p.i;
    p.skipSpaceAndComments();
    auto value = p.quoted();
    if (!value) break;
    p.skipSpaceAndComments();
    if (p.i >= text.size() || text[p.i] != ';') {
      p.fail("expected ';'");
      break;
    }
    ++p.i;
    table[*key] = *value;
  }
  if (error) *error = p.error;
  return table;
}

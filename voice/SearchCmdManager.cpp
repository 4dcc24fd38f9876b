#include "voice/SearchCmdManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/LanguageManger.h"
#include "device/MKeyManager.h"
#include "foundation/HRBSqliteOperation.h"
#include "foundation/PLWLocalizedString.h"
#include "foundation/StringExt.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/text.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/window.h"
#include "platform/ui/workspace.h"
#include "platform/user_defaults.h"

namespace fs = std::filesystem;

namespace {

std::string trimSpace(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A file address or a path, as a path.
std::string pathOf(const std::string& target) {
  std::string p = startsWith(target, "file://") ? target.substr(7) : target;
  std::string out;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '%' && i + 2 < p.size() && std::isxdigit(static_cast<unsigned char>(p[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(p[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(p.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(p[i]);
    }
  }
  return out;
}

struct DesktopEntry {
  std::string name;
  std::vector<std::string> exec;
  bool hidden = false;
};

// Splits an Exec value into arguments (quotes and backslashes as the desktop entry
// format has them) and drops the field codes.
std::vector<std::string> execArguments(const std::string& exec) {
  std::vector<std::string> args;
  std::string cur;
  bool quoted = false, any = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '\\' && i + 1 < exec.size()) cur.push_back(exec[++i]);
      else if (c == '"') quoted = false;
      else cur.push_back(c);
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ' ' || c == '\t') {
      if (any) args.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur.push_back(c);
      any = true;
    }
  }
  if (any) args.push_back(cur);
  std::vector<std::string> out;
  for (auto& a : args) {
    if (a.size() == 2 && a[0] == '%') continue;  // %f %U %i ...
    std::string clean;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] == '%' && i + 1 < a.size()) {
        if (a[i + 1] == '%') clean.push_back('%');
        ++i;
      } else {
        clean.push_back(a[i]);
      }
    }
    out.push_back(clean);
  }
  return out;
}

std::optional<DesktopEntry> readDesktopEntry(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  DesktopEntry entry;
  std::string line;
  bool inMain = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inMain = line == "[Desktop Entry]";
      continue;
    }
    if (!inMain) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trimSpace(line.substr(0, eq)), value = trimSpace(line.substr(eq + 1));
    if (key == "Name") entry.name = value;
    else if (key == "Exec") entry.exec = execArguments(value);
    else if ((key == "NoDisplay" || key == "Hidden") && value == "true") entry.hidden = true;
  }
  if (entry.name.empty() || entry.exec.empty()) return std::nullopt;
  return entry;
}

std::vector<fs::path> applicationFolders() {
  std::vector<fs::path> out;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome && *dataHome) out.push_back(fs::path(dataHome) / "applications");
  else if (home && *home) out.push_back(fs::path(home) / ".local/share/applications");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
  std::string dir;
  while (std::getline(list, dir, ':'))
    if (!dir.empty()) out.push_back(fs::path(dir) / "applications");
  return out;
}

}  // namespace

SearchCmdManager& SearchCmdManager::sharedSearchCmdManager() {
  static SearchCmdManager* manager = new SearchCmdManager();
  return *manager;
}

std::string SearchCmdManager::encodingStringOfUrl(const std::string& text) {
  std::string compact;
  for (char c : text)
    if (c != ' ' && c != '\r' && c != '\n' && c != '\t') compact.push_back(c);
  return platform::percentEncode(compact, "!$&'()*+,/:;=?@");
}

std::string SearchCmdManager::isChinese(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ') {
      out += "%20";
      ++i;
      continue;
    }
    // U+4E01 .. U+9FFE are three-byte sequences E4 B8 81 .. E9 BF BE.
    if (c >= 0xE4 && c <= 0xE9 && i + 2 < text.size()) {
      const auto c1 = static_cast<unsigned char>(text[i + 1]), c2 = static_cast<unsigned char>(text[i + 2]);
      if ((c1 & 0xC0) == 0x80 && (c2 & 0xC0) == 0x80) {
        const uint32_t code = ((c & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F);
        if (code > 0x4E00 && code < 0x9FFF) {
          out += platform::percentEncode(text.substr(i, 3), "");
          i += 3;
          continue;
        }
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

std::optional<std::string> SearchCmdManager::searchAddress(const std::string& engine, const std::string& words) {
  if (!startsWith(engine, "http://") && !startsWith(engine, "https://")) return std::nullopt;
  return engine + platform::percentEncode(words, "");
}

void SearchCmdManager::requestMatchingCmd(const std::string& text) {
  WL_LOG("命令内容===%zu 字节", text.size());
  const auto trimmed = StringExt::deleteCharacters(text);
  if (!trimmed || trimmed->empty()) return;
  const std::string& t = *trimmed;

  // A match ends the command whether or not its target opened: no web search follows.
  bool matched = false;
  if (const auto apps = myApplist()) {
    for (const auto& app : *apps) {
      if (!app.customCmd || app.customCmd->empty() || t.find(*app.customCmd) == std::string::npos) continue;
      WL_LOG(openFileWithCmdPath(app.customName, "file") ? "应用程序已成功打开" : "无法打开应用程序");
      matched = true;
      break;
    }
  }
  {
    // The spoken text holds the whole keyword: a syllable of a keyword is no match.
    // The store keeps the rows in memory, so a search reads no table.
    const auto row = HRBSqliteOperation::shareOperation().selectFirstWithtableName<SearchCmdModel>(
        kTableName, [&t](const SearchCmdModel& m) {
          return m.keyword && !m.keyword->empty() && t.find(*m.keyword) != std::string::npos;
        });
    if (row) {
      WL_LOG(openFileWithCmdPath(row->content, row->keywordType.value_or("")) ? "应用程序已成功打开" : "无法打开应用程序");
      matched = true;
    }
  }
  if (matched) return;

  const auto address = searchAddress(LanguageManger::sharedLanguageManger().searchEngine(), trimSpace(t));
  if (!address) {
    WL_LOG("搜索引擎地址无效，未搜索");
    return;
  }
  WL_LOG("转码url: %zu 字节", address->size());  // the query is what was said: not logged
  platform::ui::Workspace::shared().openURL(*address);
}

bool SearchCmdManager::openFileWithCmdPath(const std::optional<std::string>& path, const std::string& cmdType) {
  if (!path) return false;
  WL_LOG("打开：%s", path->c_str());
  if (cmdType == "2") {
    const std::string address = webAddress(*path);
    if (address.size() > 7) platform::ui::Workspace::shared().openURL(address);
    return true;
  }
  return openLocalTarget(*path);
}

std::string SearchCmdManager::webAddress(const std::string& target) {
  std::string address = target;
  if (!startsWith(address, "http://") && !startsWith(address, "https://")) address = "http://" + address;
  return platform::percentEncode(address, "!$&'()*+,/:;=?@%#");
}

std::optional<std::string> SearchCmdManager::bookmarkPath(const std::string& target) {
  auto& defaults = platform::UserDefaults::standard();
  auto bookmark = defaults.objectForKey(std::string(kBookmarkPrefix) + target);
  if (!bookmark) bookmark = defaults.objectForKey(target);
  if (!bookmark || !bookmark->is_string() || bookmark->get<std::string>().empty()) {
    WL_LOG("!bookmarkData");
    return std::nullopt;
  }
  return pathOf(bookmark->get<std::string>());
}

bool SearchCmdManager::openLocalTarget(const std::string& target) {
  const auto path = bookmarkPath(target);
  return path && openPath(*path);
}

bool SearchCmdManager::openPath(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    WL_LOG("书签无法解析");
    return false;
  }
  auto& workspace = platform::ui::Workspace::shared();
  if (path.extension() == ".desktop") {
    const auto entry = readDesktopEntry(path);
    if (!entry) {
      WL_LOG("无法读取应用程序：%s", path.c_str());
      return false;
    }
    std::vector<std::string> args(entry->exec.begin() + 1, entry->exec.end());
    return workspace.launchApplication(entry->exec.front(), args);
  }
  if (fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0)
    return workspace.launchApplication(path.string());
  return workspace.openFile(path.string());
}

void SearchCmdManager::openFileCallback(std::function<void(int, const std::string&)> callback) {
  auto panel = platform::ui::OpenPanel::make();
  panel->prompt = PLWLocalizedString::plwAppLocalizedString("打开");
  panel->canChooseFiles = true;
  panel->canChooseDirectories = true;
  panel->allowsMultipleSelection = false;
  const auto windows = platform::ui::WindowServer::shared().orderedWindows();
  platform::ui::Window* parent = windows.empty() ? nullptr : windows.back().get();
  panel->beginSheetModalForWindow(parent, [panel, callback](int64_t response) {
    if (response != platform::ui::ModalResponse::ok || panel->URL().empty()) return;
    const std::string chosen = panel->URL();
    if (callback) callback(1, startsWith(chosen, "file://") ? pathOf(chosen).insert(0, "file://") : "file://" + chosen);
  });
}

void SearchCmdManager::openFile() {
  const std::string f = MKeyManager::sharedMKeyManager().fileUrl();
  if (f.empty()) return;
  openPath(pathOf(f));
}

void SearchCmdManager::getinstalledAppList(std::function<void(const platform::json&)> callback) {
  platform::GlobalQueue::post([this, callback] {
    platform::json page = platform::json::array();
    std::vector<SearchCmdModel> apps;
    for (const auto& folder : applicationFolders()) {
      std::error_code ec;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& p = it->path();
        if (p.extension() != ".desktop" || p.filename().string().front() == '.') continue;
        const auto entry = readDesktopEntry(p);
        if (!entry || entry->hidden) continue;
        page.push_back({{"iconPath", p.string()}, {"name", entry->name}, {"checked", 1}});
        SearchCmdModel app;
        app.customCmd = "打开" + entry->name;
        app.cmdType = "file";
        app.customName = "file://" + p.string();
        platform::UserDefaults::standard().setString(*app.customName, p.string());
        apps.push_back(app);
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      myApplist_ = apps;
    }
    if (callback) callback(page);
  });
}

void SearchCmdManager::requestCreateMyAppListCmd(const SearchCmdModel& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!myApplist_) myApplist_.emplace();
  myApplist_->push_back(entry);
}

std::optional<std::vector<SearchCmdModel>> SearchCmdManager::myApplist() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return myApplist_;
}

void SearchCmdManager::resetForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  myApplist_.reset();
}

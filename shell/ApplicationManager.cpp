#include "shell/ApplicationManager.h"

#include <atomic>
#include <cctype>

#include "config/LanguageManger.h"
#include "device/MKeyManager.h"
#include "foundation/HRBSqliteOperation.h"
#include "foundation/SearchCmdModel.h"
#include "foundation/PLWLocalizedString.h"
#include "foundation/StringExt.h"
#include "foundation/WLToastManager.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "translate/TranslateWindowController.h"
#include "voice/SearchCmdManager.h"

using platform::json;

namespace {

bool startsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// Splits as the platform's string splitting does: "a?" gives "a" and "".
std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
    pieces.push_back(text.substr(start, at - start));
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string removeAll(std::string text, const std::string& part) {
  for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
  return text;
}

// An item "name=value" that splits into exactly two parts, not both empty.
void storeItem(ApplicationManager::Params& params, const std::string& item) {
  auto parts = split(item, "=");
  if (parts.size() != 2 || (parts[0].empty() && parts[1].empty())) return;
  params[parts[0]] = parts[1];
}

std::string pathOf(const std::string& request) { return request.substr(0, request.find('?')); }

std::atomic<bool> gToldUnreadableKeywords{false};

// The voice keywords' table, made and read into memory off the main thread (start-up
// does not wait for a new database's disk flushes, nor the first spoken command for
// the rows); a database that cannot be read is told to the user once.
void openKeywordTable() {
  auto& store = HRBSqliteOperation::shareOperation();
  store.createTableInBackgroundWithtableName<SearchCmdModel>(SearchCmdManager::kTableName, [&store](bool made) {
    if (made || !store.unreadableReason() || gToldUnreadableKeywords.exchange(true)) return;
    platform::MainQueue::post([] {
      WLToastManager::sharedWLToastManager().showText(PLWLocalizedString::plwAppLocalizedString("语音关键词无法读取"), 2);
    });
  });
  store.keepRowsInBackgroundWithtableName<SearchCmdModel>(SearchCmdManager::kTableName);
}

}  // namespace

ApplicationManager& ApplicationManager::sharedApplicationManager() {
  static ApplicationManager* manager = new ApplicationManager();
  return *manager;
}

ApplicationManager::ApplicationManager() { openKeywordTable(); }

void ApplicationManager::beginGlobalEventMonitor() {
  WL_LOG("开启划词翻译监听鼠标拖动事件");
  endGlobalEventMonitor();
  namespace EventMask = platform::ui::EventMask;
  selectionMonitor_ = platform::ui::EventHub::shared().addGlobalMonitor(
      EventMask::leftMouseDown | EventMask::leftMouseDragged, [this](const platform::ui::Event& e) {
        if (e.type != platform::ui::EventType::leftMouseDragged) return;
        platform::MainQueue::cancel(pendingSelection_);
        pendingSelection_ = platform::MainQueue::postAfter(kSelectionDelay, [this] { showTranslateWindow(); });
      });
}

void ApplicationManager::endGlobalEventMonitor() {
  if (selectionMonitor_) platform::ui::EventHub::shared().removeMonitor(*selectionMonitor_);
  selectionMonitor_.reset();
  platform::MainQueue::cancel(pendingSelection_);
  pendingSelection_ = {};
}

void ApplicationManager::showTranslateWindow() {
  pendingSelection_ = {};
  TranslateWindowController::shared().selectionTranslate();
}

void ApplicationManager::getinstalledAppList(std::function<void(const platform::json&)> callback) {
  SearchCmdManager::sharedSearchCmdManager().getinstalledAppList([callback](const platform::json& list) {
    platform::MainQueue::post([callback, list] {
      if (callback) callback(list);
    });
  });
}

void ApplicationManager::resetForTesting() {
  endGlobalEventMonitor();
  hooks = Hooks{};
  chosenFiles_.clear();
  lastKeywordSecond_.clear();
  keywordSerial_ = 0;
  gToldUnreadableKeywords = false;
  openKeywordTable();
}

bool ApplicationManager::isAsynchronous(const std::string& request) {
  const std::string path = pathOf(request);
  return contains(path, "operation/openDialog") || contains(path, "voiceSearch/deleteKeyWord") ||
         startsWith(request, "device/setDeviceSetting?fileLocation=undefined");
}

const std::vector<ApplicationManager::Route>& ApplicationManager::routes() {
  using A = ApplicationManager;
  static const std::vector<Route> table = {
      {"device/mouse/dpiConfig", Match::whole, &A::getDpiConfig},
      {"device/deviceSetting", Match::whole, &A::getDeviceSetting},
      {"device/setDeviceSetting", Match::path, &A::getDeviceSetting},
      {"app/langList", Match::path, &A::getLanguageDicList},
      {"app/baiduOcrList", Match::whole, &A::getTransFromLanguageDicList},
      {"app/searchEngineList", Match::whole, &A::getSearchEngineList},
      {"device/productInfo", Match::whole, &A::getProductInfo},
      {"voiceSearch/getKeyWords", Match::path, &A::getKeyWords},
      {"device/mouse/hardwareSetting", Match::path, &A::getHardwareSetting},
      {"device/mouse/setHardwareSetting", Match::path, &A::getHardwareSetting},
      {"app/outputMode", Match::whole, &A::getOutputMode},
      {"app/openMouseSettings", Match::whole, &A::openSystmSetting},
      {"device/checkDeStatus", Match::whole, &A::checkDeviceStatus},
      {"voiceSearch/addKeyWord", Match::path, &A::addCustomKeyWord},
      {"voiceSearch/editKeyWord", Match::path, &A::editCustomKeyWord},
      {"operation/oneKeyDetect", Match::path, &A::getOneKeyDetect},
      {"app/appSetting", Match::path, &A::getAppSetting},
      {"app/setAppSetting", Match::path, &A::setAppSettings},
      {"app/exportLogs", Match::path, &A::exportLogs},
      {"operation/checkUpdate", Match::path, &A::checkUpdate},
      {"device/serialNum", Match::path, &A::getSerialNum},
      {"app/qrCode", Match::path, &A::getQrCode},
      {"app/mkeySearchEngineList", Match::path, &A::getMkeySearchEngineList},
      {"operation/btnSearchDevice", Match::path, &A::postRefreshView},
      {"operation/upgradeFirmware", Match::whole, &A::postUpgradeFirmware},
      {"operation/aiPageList", Match::whole, &A::getAiPageList},
      {"operation/setAiPageList", Match::path, &A::setAiPageList},
      {"app/systemAuthority", Match::path, &A::settingSystemAuthority},
      {"app/setSystemAuthority", Match::path, &A::openSystemAuthority},
      {"device/getImageList", Match::path, &A::getImageList},
      {"device/getImage", Match::pathWithQuery, &A::getImage},
      {"operation/openPath", Match::path, &A::openFilePath},
      {"app/sendEmail", Match::path, &A::sendEmail},
      {"device/productInfo/v2", Match::path, &A::getProductInfoV2},
      {"device/getIsFirstOpenedStatus", Match::path, &A::emptyText},
      {"voiceSearch/installedAppList", Match::path, &A::emptyArray},
      {"device/getBatteryValue", Match::path, &A::emptyText},
      {"device/deviceToken", Match::path, &A::deviceToken},
      {"device/getPrivateEnableStatus", Match::path, &A::getPrivateEnableStatus},
      {"device/setPrivateEnableStatus", Match::path, &A::setPrivateEnableStatus},
  };
  return table;
}

bool ApplicationManager::matches(const Route& route, const std::string& request) {
  switch (route.match) {
    case Match::whole:
      return request == route.text;
    case Match::path:
      return contains(pathOf(request), route.text);
    case Match::pathWithQuery:
      return contains(pathOf(request), route.text) && contains(request, "?");
  }
  return false;
}

std::string ApplicationManager::reply(const std::string& request, const Result& result) {
  std::string data;
  if (result) data = result->is_string() ? result->get<std::string>() : result->dump(-1, ' ', false, json::error_handler_t::replace);
  json r = {{"message", "获取成功"}, {"code", 0}, {"data", data}, {"request", request}};
  return r.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string ApplicationManager::getCustomPortContentWith(const std::string& request) {
  Result result;
  for (const auto& route : routes()) {
    if (!matches(route, request)) continue;
    if (auto r = (this->*route.handler)(request)) result = std::move(r);
  }
  return reply(request, result);
}

void ApplicationManager::getCustomPortContentWith(const std::string& request, CallBack callBack) {
  const std::string path = pathOf(request);
  if (contains(path, "operation/openDialog") || startsWith(request, "device/setDeviceSetting?fileLocation=undefined")) {
    SearchCmdManager::sharedSearchCmdManager().openFileCallback([this, request, callBack](int, const std::string& address) {
      MKeyManager::sharedMKeyManager().setFileUrl(address);
      chosenFiles_.insert(address);
      if (callBack) callBack(true, reply(request, json{{"path", address}}));
    });
    return;
  }
  if (contains(path, "voiceSearch/deleteKeyWord")) {
    deleteCustomKeyWord(request, [request, callBack](bool ok) {
      if (callBack) callBack(ok, reply(request, std::nullopt));
    });
    return;
  }
  WL_LOG("not an asynchronous request: %s", path.c_str());
}

ApplicationManager::Params ApplicationManager::getParamsWithUrlString(const std::string& request) {
  Params params;
  if (request.empty()) {
    WL_LOG("链接为空！");
    return params;
  }
  if (startsWith(request, "voiceSearch/addKeyWord")) {
    const size_t at = request.find("content=");
    if (at != std::string::npos) {
      std::string before = request.substr(0, at);
      if (!before.empty()) before.pop_back();
      auto pieces = split(before, "?");
      if (pieces.size() >= 2)
        for (const auto& item : split(pieces[1], "&")) storeItem(params, item);
      params["content"] = request.substr(at + 8);
      if (auto it = params.find("keywordTypeDesc"); it != params.end()) {
        const auto& languages = LanguageManger::sharedLanguageManger();
        it->second = languages.codeName(it->second == "网址" ? std::string("网站") : it->second);
      }
      return params;
    }
    WL_LOG("'o' character not found");
  }
  auto pieces = split(request, "?");
  if (pieces.size() == 1) return params;
  if (pieces.size() > 2) {
    WL_LOG("链接不合法！链接包含多个\"?\"");
    return params;
  }
  auto items = split(pieces[1], "&");
  if (items.size() > 1) {
    for (const auto& item : items) storeItem(params, item);
    return params;
  }
  const std::string& item = items.front();
  if (startsWith(item, "search_engine=")) return {{"search_engine", removeAll(item, "search_engine=")}};
  if (startsWith(item, "list=")) return {{"list", removeAll(item, "list=")}};
  if (startsWith(item, "mKey_searchEngine=")) {
    if (auto text = StringExt::wl_base64DecodeString(removeAll(item, "mKey_searchEngine=")))
      return {{"mKey_searchEngine", *text}};
    WL_LOG("Failed to decode Base64 string.");
  }
  storeItem(params, item);
  return params;
}

std::string ApplicationManager::bookmarkKey(const std::string& content) {
  return SearchCmdManager::kBookmarkPrefix + content;
}

bool ApplicationManager::truthValue(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  while (i < text.size() && (text[i] == '+' || text[i] == '-' || text[i] == '0')) ++i;
  if (i >= text.size()) return false;
  const char c = text[i];
  return (c >= '1' && c <= '9') || c == 'Y' || c == 'y' || c == 'T' || c == 't';
}

int64_t ApplicationManager::integerValue(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    if (value > (INT64_MAX - 9) / 10) break;  // saturate rather than overflow
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

ApplicationManager::Result ApplicationManager::emptyText(const std::string&) { return json(""); }
ApplicationManager::Result ApplicationManager::emptyArray(const std::string&) { return json::array(); }

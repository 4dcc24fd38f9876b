// Settings, mouse hardware, application settings, voice keywords and the AI tab list.
#include <memory>

#include "config/DeviceConfigManger.h"
#include "config/LanguageManger.h"
#include "config/PPHTTPRequest.h"
#include "config/StatisticManager.h"
#include "config/WLUserInfoData.h"
#include "device/BluetoothService.h"
#include "device/DeviceVendorIds.h"
#include "device/DpiManger.h"
#include "device/MKeyManager.h"
#include "device/UsbManager.h"
#include "device/WLHidHelper.h"
#include "foundation/HRBSqliteOperation.h"
#include "foundation/PLWLocalizedString.h"
#include "foundation/SearchCmdModel.h"
#include "foundation/StringExt.h"
#include "foundation/WLShellHooks.h"
#include "platform/log.h"
#include "platform/login_items.h"
#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/runloop.h"
#include "platform/user_defaults.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"
#include "shell/ApplicationManager.h"
#include "shell/BridgeText.h"
#include "voice/SearchCmdManager.h"

using platform::json;
using Result = ApplicationManager::Result;

namespace {

const char* const kTable = SearchCmdManager::kTableName;

std::string param(const ApplicationManager::Params& p, const std::string& name) {
  auto it = p.find(name);
  return it == p.end() ? std::string() : it->second;
}

std::string localized(const std::string& key) { return PLWLocalizedString::plwAppLocalizedString(key); }

// The first window of the application, the parent of the keyword sheets.
platform::ui::Window* firstWindow() {
  auto windows = platform::ui::WindowServer::shared().orderedWindows();
  return windows.empty() ? nullptr : windows.back().get();
}

SearchCmdModel modelFrom(const ApplicationManager::Params& params) {
  SearchCmdModel model;
  for (const auto& [name, value] : params)
    HRBSqliteTool::setValueForKey(model, name == "id" ? std::string("keyId") : name, value.c_str());
  return model;
}

json objectOf(const SearchCmdModel& model) {
  json object = json::object();
  for (const auto& [name, value] : HRBSqliteTool::propertiesApsFieldNameModel(model))
    object[name == "keyId" ? std::string("id") : name] = value;
  object["id"] = model.keyId.value_or("");
  return object;
}

std::optional<SearchCmdModel> storedKeyword(const std::string& keyId) {
  auto rows = HRBSqliteOperation::shareOperation().selectAllDataBaseWithtableName(kTable, HRBParameters{{"keyId", keyId}}, 0);
  if (rows.empty()) return std::nullopt;
  SearchCmdModel model;
  for (const auto& [name, value] : rows.front()) HRBSqliteTool::setValueForKey(model, name, value.c_str());
  return model;
}

bool isWebKeyword(const SearchCmdModel& m) { return m.keywordType.value_or("") == "2"; }

}  // namespace

// --- Settings dictionary ------------------------------------------------------

json ApplicationManager::getDeviceCnfig() {
  auto& lang = LanguageManger::sharedLanguageManger();
  auto& keys = MKeyManager::sharedMKeyManager();
  auto vendor = DeviceVendorIds::receiverVendorId();
  std::string key = "Marlo-Pelta-" + std::to_string(DeviceVendorIds::kReceiverProductId) + "-" +
                    (vendor ? std::to_string(*vendor) : std::string());
  return json{
      {"asr_enablePtt", lang.enablePtt()},
      {"asr_enableWpgs", 0},
      {"asr_languageAndAccent", lang.audioLanguage()},
      {"asr_typingOutputMode", lang.outMode()},
      {"deviceName", "mouse"},
      {"entityType", "DataCore"},
      {"getword_enable", lang.transOpen()},
      {"getword_tranFromLanguage", lang.tranFromLanguage()},
      {"getword_tranToLanguage", lang.tranToLanguage()},
      {"isWin11", 0},
      {"key", key},
      {"key_MidMouse_LongPress", 1},
      {"mKey_function", keys.mKeyShort()},
      {"mKeyShort_function", keys.mKeyShort()},
      {"mKeyLong_function", keys.mKeyLong()},
      {"mKey_functionIndex", -1},
      {"mKey_functions", "7,8,16;11"},
      {"mKey_searchEngine", keys.mKey_searchEngine()},
      {"mKey_shortcut_Str", ""},
      {"mKey_shortcut_key", 0},
      {"mKey_shortcut_modifiers", 0},
      {"mKey_url", keys.openUrl()},
      {"record_enableMicTray", 1},
      {"search_engine", lang.searchEngine()},
      {"serialNumber", "sn"},
      {"shortcut_search", "F11"},
      {"shortcut_translation", "F12"},
      {"shortcut_typing", "F2"},
      {"slider_value", 0},
      {"snapshot_ocrLanguage", lang.orcFromLanguage()},
      {"snapshot_shortcut", "Ctrl+Q"},
      {"snapshot_tranFromLanguage", lang.orcFromLanguage()},
      {"snapshot_tranToLanguage", lang.orcToLanguage()},
      {"translation_dialogMode", lang.dialogMode()},
      {"translation_fontSize", 9},
      {"translation_fromLanguage", "auto"},
      {"translation_toLanguage", lang.audioToLanguage()},
      {"trKeyLong_funtion", keys.trKeyLong()},
      {"trKeyShort_function", keys.trKeyShort()},
      {"voiceKeyLong_function", keys.voiceKeyLong()},
      {"voiceKeyShort_function", keys.voiceKeyShort()},
      {"aiKeyLong_function", keys.aiKeyLong()},
      {"aiKeyShort_function", keys.aiKeyShort()},
      {"fileLocation", keys.fileUrl()},
  };
}

Result ApplicationManager::getDeviceSetting(const std::string& request) {
  auto params = getParamsWithUrlString(request);
  if (params.empty()) return getDeviceCnfig();
  saveLocalConfig(params);
  return json(params);
}

void ApplicationManager::saveLocalConfig(const Params& p) {
  auto& lang = LanguageManger::sharedLanguageManger();
  auto& keys = MKeyManager::sharedMKeyManager();
  auto has = [&](const char* name) { return p.count(name) != 0; };
  auto text = [&](const char* name) { return p.at(name); };
  auto number = [&](const char* name) { return static_cast<int32_t>(integerValue(p.at(name))); };
  if (has("asr_typingOutputMode")) lang.setOutMode(number("asr_typingOutputMode"));
  if (has("asr_languageAndAccent")) lang.setAudioLanguage(text("asr_languageAndAccent"));
  if (has("getword_tranToLanguage")) lang.setTranToLanguage(text("getword_tranToLanguage"));
  if (has("snapshot_ocrLanguage")) lang.setOrcFromLanguage(text("snapshot_ocrLanguage"));
  if (has("snapshot_tranToLanguage")) lang.setOrcToLanguage(text("snapshot_tranToLanguage"));
  if (has("translation_toLanguage")) lang.setAudioToLanguage(text("translation_toLanguage"));
  if (has("translation_dialogMode")) lang.setDialogMode(truthValue(text("translation_dialogMode")));
  if (has("asr_enablePtt")) lang.setEnablePtt(truthValue(text("asr_enablePtt")));
  if (has("getword_enable")) {
    lang.setTransOpen(truthValue(text("getword_enable")));
    platform::NotificationCenter::defaultCenter().post("WordEnableNotification");
  }
  if (has("search_engine")) {
    if (auto engine = bridgetext::base64DecodeLenient(text("search_engine")))
      lang.setSearchEngine(*engine);
    else
      WL_LOG("search_engine: not Base64, nothing stored");
  }
  if (has("mKey_function")) keys.setMKeyShort(number("mKey_function"));
  if (has("mKey_url")) keys.setOpenUrl(text("mKey_url"));
  if (has("mKeyShort_function")) keys.setMKeyShort(number("mKeyShort_function"));
  if (has("mKeyLong_function")) keys.setMKeyLong(number("mKeyLong_function"));
  if (has("aiKeyLong_function")) keys.setAiKeyLong(number("aiKeyLong_function"));
  if (has("aiKeyShort_function")) keys.setAiKeyShort(number("aiKeyShort_function"));
  if (has("voiceKeyLong_function")) keys.setVoiceKeyLong(number("voiceKeyLong_function"));
  if (has("voiceKeyShort_function")) keys.setVoiceKeyShort(number("voiceKeyShort_function"));
  if (has("trKeyLong_function")) keys.setTrKeyLong(number("trKeyLong_function"));
  if (has("trKeyShort_function")) keys.setTrKeyShort(number("trKeyShort_function"));
  if (has("mKey_searchEngine")) keys.setMKey_searchEngine(text("mKey_searchEngine"));
}

// --- Mouse hardware -------------------------------------------------------------

Result ApplicationManager::getHardwareSetting(const std::string& request) {
  auto record = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  auto& dpi = DpiManger::sharedDpiManger();
  auto params = getParamsWithUrlString(request);
  std::string label;
  int64_t index = 0;
  if (!params.empty()) {
    label = param(params, "dpi");
    if (params.count("enableOpenUrl")) {
      const bool on = truthValue(params["enableOpenUrl"]);
      if (on != record->isOpenDownUrl()) {
        record->setIsOpenDownUrl(on);
        switch (record->deviceConnectionMode()) {
          case 1:
            UsbManager::sharedUsbManager().sendUrlState(on ? 1 : 0);
            break;
          case 2: {
            auto frame = WLHidHelper::sharedManager().sendSetURLState(on ? 1 : 0);
            BluetoothService::sharedManager().sendData(frame);
            break;
          }
          default:
            WL_LOG("open-address switch not sent: connection mode %lld",
                   static_cast<long long>(record->deviceConnectionMode()));
        }
      }
    }
    if (params.count("dpi")) {
      if (auto found = dpi.getIndexWithDpiString(label)) {
        index = *found;
        WL_LOG("dpi == %s, index = %lld", label.c_str(), static_cast<long long>(index));
        dpi.setDpiNumByIndex(index);
      } else {
        WL_LOG("dpi == %s is not a preset: nothing sent", label.c_str());
      }
    }
  } else {
    index = dpi.getIndexWithDpiNum(record->dpi());
    auto labels = dpi.getMouseDpiArray();
    label = index >= 0 && static_cast<size_t>(index) < labels.size() ? labels[index] : "";
  }
  return json{{"dpi", label},
              {"dpiIndex", index},
              {"enableLight", -1},
              {"enableOpenUrl", record->isOpenDownUrl()},
              {"iC", "V 3.5.4"},
              {"battery", record->power()},
              {"isBlueTooth", record->deviceConnectionMode() == 2 ? 1 : 0}};
}

Result ApplicationManager::getOutputMode(const std::string&) {
  auto& lang = LanguageManger::sharedLanguageManger();
  return json::array({{{"label", lang.optionText("兼容模式")}, {"value", "0"}},
                      {{"label", lang.optionText("浮窗模式")}, {"value", "1"}}});
}

// --- Application settings ---------------------------------------------------------

namespace {

// The UI languages the program has tables for, named in themselves: the settings
// page's list while the server has sent none. The current language's entry carries the
// code the page is given, so the list shows it chosen.
json shippedUiLanguages(const LanguageManger& lang) {
  struct Shipped {
    const char *code, *folder, *name;
  };
  static const Shipped kShipped[] = {{"zh", "zh-Hans", "简体中文"},   {"cht", "zh-Hant", "繁體中文"},
                                     {"en", "en", "English"},         {"ja", "ja", "日本語"},
                                     {"ko", "ko", "한국어"},          {"de", "de", "Deutsch"},
                                     {"es", "es", "Español"},         {"vi", "vi", "Tiếng Việt"},
                                     {"id", "id", "Bahasa Indonesia"}};
  const std::string folder = lang.readUILanguageCode();
  json list = json::array();
  for (const auto& l : kShipped)
    list.push_back({{"lang", folder == l.folder ? lang.readWebLanguageCode() : std::string(l.code)}, {"langName", l.name}});
  return list;
}

}  // namespace

Result ApplicationManager::getAppSetting(const std::string&) {
  auto& lang = LanguageManger::sharedLanguageManger();
  const std::string version = StatisticManager::appVersion();
  json list = lang.uiLanguageList().is_array() ? lang.uiLanguageList() : json::array();
  if (list.empty()) list = shippedUiLanguages(lang);
  return json{{"areaFlag", lang.regionIndex()},
              {"isAutoStart", lang.bootUpSwitch()},
              {"version", version + " (" + version + ")"},
              {"language", lang.readWebLanguageCode()},
              {"langList", list},
              {"isHiddenUpdate", true},
              {"isHiddenLogs", 0},
              {"cachePath", platform::AppPaths::documents().string()}};
}

Result ApplicationManager::setAppSettings(const std::string& request) {
  auto params = getParamsWithUrlString(request);
  auto& lang = LanguageManger::sharedLanguageManger();
  if (params.count("lang")) {
    lang.setUiLanguageCode(params["lang"]);
    getLanguageConfig();
  }
  if (params.count("autoStart")) {
    const std::string& v = params["autoStart"];
    if (v == "true" || v == "false") {
      lang.setBootUpSwitch(v == "true");
      if (hooks.setttingBootUpAction) {
        hooks.setttingBootUpAction();
      } else if (!platform::LoginItems::shared().setEnabled(lang.bootUpSwitch())) {
        WL_LOG("start at login could not be %s", lang.bootUpSwitch() ? "registered" : "unregistered");
      }
    }
  }
  if (params.count("cleanCache")) clearnCachAlet();
  if (params.count("areaFlag")) lang.setRegionIndex(static_cast<uint64_t>(integerValue(params["areaFlag"])));
  return std::nullopt;
}

void ApplicationManager::getLanguageConfig() {
  auto& lang = LanguageManger::sharedLanguageManger();
  PPHTTPRequest::getAppMainConfigParameters(
      lang.readWebLanguageCode(),
      [](const json& reply) {
        auto code = platform::jsonString(reply, "resp_code");
        if (code && *code == "0") {
          if (const json* datas = platform::jsonObject(reply, "datas"); datas && datas->contains("Orvane-H5-Bravik-Destop"))
            LanguageManger::sharedLanguageManger().setAppLanguages((*datas)["Orvane-H5-Bravik-Destop"]);
        }
        platform::NotificationCenter::defaultCenter().post("RefreshLanguageNotification");
      },
      [](const platform::Error&) {
        WL_LOG("请求语音列表失败");
        // The new language still takes effect, from the program's own tables: the
        // server's texts held are those of the language before.
        auto& languages = LanguageManger::sharedLanguageManger();
        languages.setAppLanguages(json::object());
        platform::NotificationCenter::defaultCenter().post("RefreshLanguageNotification");
      });
}

void ApplicationManager::clearnCachAlet() {
  auto alert = platform::ui::Alert::make();
  alert->alertStyle = platform::ui::AlertStyle::informational;
  alert->messageText = localized("");
  alert->addButtonWithTitle(localized("确定"));
  alert->addButtonWithTitle(localized("取消"));
  alert->informativeText = localized("修改生效需要重启程序，是否重启?");
  auto home = WLShellHooks::shared().homeWindowOrNull();
  alert->beginSheetModalForWindow(home.get(), [this](int64_t response) {
    if (response != 1000) {
      WL_LOG("All Other return code %lld", static_cast<long long>(response));
      return;
    }
    // The relaunch waits for the removal to end, or for the time-out.
    auto done = std::make_shared<bool>(false);
    auto token = std::make_shared<platform::Token>();
    auto relaunch = [this, done, token] {
      if (*done) return;
      *done = true;
      platform::MainQueue::cancel(*token);
      if (hooks.relaunch)
        hooks.relaunch();
      else
        WL_LOG("no relaunch handler: restart the program yourself");
    };
    platform::ui::WebsiteDataStore::defaultDataStore().removeAllDataModifiedSince(0, [relaunch] {
      WL_LOG("cache cleared successfully");
      relaunch();
    });
    HRBSqliteOperation::shareOperation().cleanTableWithtableName(DeviceConfigManger::kTabTable);
    platform::UserDefaults::standard().setBool("ISCANCEL_OTAUPDATE", false);
    platform::UserDefaults::standard().synchronize();
    *token = platform::MainQueue::postAfter(kCacheClearTimeout, [relaunch] {
      WL_LOG("website data removal did not end in time; relaunching");
      relaunch();
    });
  });
}

// --- Voice keywords -----------------------------------------------------------------

std::string ApplicationManager::nextKeywordId() {
  const std::string second = StringExt::wl_getCurrentTimeStamp();
  if (second != lastKeywordSecond_) {
    lastKeywordSecond_ = second;
    keywordSerial_ = 0;
  }
  // A second keyword within the same second (or an id already stored) gets a suffix.
  for (;;) {
    std::string id = keywordSerial_ == 0 ? second : second + "-" + std::to_string(keywordSerial_);
    ++keywordSerial_;
    if (!storedKeyword(id)) return id;
  }
}

Result ApplicationManager::getKeyWords(const std::string&) {
  auto rows = HRBSqliteOperation::shareOperation().selectAllDataBaseWithtableName<SearchCmdModel>(kTable);
  json array = json::array();
  for (const auto& row : rows) array.push_back(objectOf(row));
  return json{{"array", array}, {"totalNum", array.size()}};
}

Result ApplicationManager::addCustomKeyWord(const std::string& request) {
  auto params = getParamsWithUrlString(request);
  params["id"] = nextKeywordId();
  SearchCmdModel model = modelFrom(params);
  const std::string content = model.content.value_or("");
  auto& defaults = platform::UserDefaults::standard();
  if (!content.empty() && !isWebKeyword(model)) {
    if (chosenFiles_.erase(content)) {
      defaults.setString(bookmarkKey(content), content);
    } else {
      WL_LOG("keyword file target was not chosen in the open panel: not kept");
    }
  }
  HRBSqliteOperation::shareOperation().insertDataBaseWithtableName(
      kTable, model, [](bool ok, const std::optional<std::string>& message) {
        if (!ok) WL_LOG("添加数据失败--%s", message.value_or("").c_str());
      });
  return std::nullopt;
}

Result ApplicationManager::editCustomKeyWord(const std::string& request) {
  auto params = getParamsWithUrlString(request);
  SearchCmdModel model = modelFrom(params);
  auto before = model.keyId ? storedKeyword(*model.keyId) : std::nullopt;
  HRBSqliteOperation::shareOperation().updataTableWithtableName(
      kTable, "keyId", model, [&](bool ok, const std::optional<std::string>& message) {
        if (!ok) {
          WL_LOG("更新数据失败--%s", message.value_or("").c_str());
          return;
        }
        WL_LOG("更新数据成功");
        if (!before || !model.content || *model.content == before->content.value_or("")) return;
        // The file target moves with the keyword: the old one is dropped, the new one
        // is kept only when the user chose it.
        auto& defaults = platform::UserDefaults::standard();
        if (before->content) defaults.removeObjectForKey(bookmarkKey(*before->content));
        SearchCmdModel after = *before;
        after.content = model.content;
        if (model.keywordType) after.keywordType = model.keywordType;
        if (!isWebKeyword(after) && chosenFiles_.erase(*model.content))
          defaults.setString(bookmarkKey(*model.content), *model.content);
      });
  return std::nullopt;
}

void ApplicationManager::deleteCustomKeyWord(const std::string& request, std::function<void(bool)> refreshCllBack) {
  SearchCmdModel model = modelFrom(getParamsWithUrlString(request));
  auto alert = platform::ui::Alert::make();
  alert->alertStyle = platform::ui::AlertStyle::informational;
  alert->messageText = localized("确定要删除语音指令");
  alert->addButtonWithTitle(localized("取消"));
  alert->addButtonWithTitle(localized("确定"));
  alert->informativeText = localized("删除后该语音指令将失效！");
  alert->beginSheetModalForWindow(firstWindow(), [model, refreshCllBack](int64_t response) {
    if (response != 1001) {
      WL_LOG("All Other return code %lld", static_cast<long long>(response));
      return;
    }
    const std::string id = model.keyId.value_or("");
    auto stored = storedKeyword(id);
    HRBSqliteOperation::shareOperation().delectDataBaseWithtableName(
        kTable, "keyId", id, [](bool ok, const std::optional<std::string>& message) {
          if (ok)
            WL_LOG("删除数据成功");
          else
            WL_LOG("删除数据失败--%s", message.value_or("").c_str());
        });
    if (stored && stored->content && !storedKeyword(id))
      platform::UserDefaults::standard().removeObjectForKey(bookmarkKey(*stored->content));
    if (refreshCllBack) refreshCllBack(true);
  });
}

// --- AI tab list ---------------------------------------------------------------------

Result ApplicationManager::getAiPageList(const std::string&) {
  json list = json::array();
  for (const auto& tab : DeviceConfigManger::sharedDeviceConfigManger().getAiList())
    list.push_back(DeviceConfigManger::dictionaryFromTab(tab));
  return list;
}

Result ApplicationManager::setAiPageList(const std::string& request) {
  auto params = getParamsWithUrlString(request);
  std::optional<json> list;
  if (auto text = bridgetext::base64DecodeStrict(param(params, "list"))) list = platform::parseJson(*text);
  auto& center = platform::NotificationCenter::defaultCenter();
  if (!list || list->is_null()) {
    WL_LOG("Error parsing JSON: %s", params.count("list") ? "the list is not Base64 JSON" : "no list");
  } else {
    DeviceConfigManger::sharedDeviceConfigManger().updateAiList(*list);
    center.post("AddAiTabNotification");
  }
  // The secondary windows close whether or not the list was taken.
  center.post("SendEmailCloseNotification");
  return std::nullopt;
}

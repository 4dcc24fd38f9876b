#include "config/LanguageManger.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "config/DeviceConfigManger.h"
#include "foundation/PLWLocalizedString.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/user_defaults.h"

using platform::json;
using platform::UserDefaults;

namespace {

constexpr const char* kAudioLanguageKey = "audioLanguageIndexKey";
constexpr const char* kAudioToLanguageKey = "audioToLanguageIndexKey";
constexpr const char* kTranFromLanguageKey = "tranFromLanguageIndexKey";
constexpr const char* kTranToLanguageKey = "tranToLanguageIndexKey";
constexpr const char* kOrcFromLanguageKey = "orcFromLanguageIndexKey";
constexpr const char* kOrcToLanguageKey = "orcToLanguageIndexKey";
constexpr const char* kSearchEngineKey = "searchEngineIndexKey";
constexpr const char* kUiLanguageCodeKey = "uiLanguageCodeIndexKey";
constexpr const char* kUiLanguageIndexKey = "uiLanguageIndexKey";
constexpr const char* kRegionIndexKey = "regionIndexxKey";
constexpr const char* kTransOpenKey = "transOpenIndexKey";
constexpr const char* kBootUpSwitchKey = "bootUpSwitchIndexKey";
constexpr const char* kOutModeKey = "outModeIndexKey";
constexpr const char* kEnablePttKey = "enablePttIndexKey";
constexpr const char* kEnableOpenUrlKey = "enableOpenUrlIndexKey";
constexpr const char* kDialogModeKey = "dialogModeIndexKey";

constexpr const char* kListKeys[] = {"uiLanguages", "asrLanguages", "transToLanguage", "transFromLanguage"};

// Texts kept in every relabelled list even when the Chinese table lacks them.
bool isKeptEnglishText(const std::string& text) {
  return text == "Indian English" || text == "American English" || text == "China English";
}

std::vector<std::string> subtags(const std::string& tag) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : tag) {
    if (c == '-' || c == '_') {
      parts.push_back(platform::asciiLower(current));
      current.clear();
    } else {
      current += c;
    }
  }
  parts.push_back(platform::asciiLower(current));
  return parts;
}

// The server's and settings page's own short codes.
std::optional<std::string> serverCodeFolder(const std::string& code) {
  if (code == "cht") return "zh-Hant";
  if (code == "jp") return "ja";
  if (code == "vie") return "vi";
  if (code == "spa") return "es";
  return std::nullopt;
}

std::optional<bool> storedFlag(const char* key) {
  auto value = UserDefaults::standard().objectForKey(key);
  if (!value) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return platform::asInt64(*value).value_or(value->is_number_float() ? 1 : 0) != 0;
  return std::nullopt;
}

std::optional<uint64_t> storedUnsigned(const char* key) {
  auto value = UserDefaults::standard().objectForKey(key);
  if (!value || !value->is_number_integer()) return std::nullopt;
  return static_cast<uint64_t>(*platform::asInt64(*value));
}

}  // namespace

LanguageManger& LanguageManger::sharedLanguageManger() {
  static LanguageManger* instance = new LanguageManger();
  return *instance;
}

LanguageManger::LanguageManger() {
  loadHeld();
  // The UI texts follow the language chosen here from now on.
  PLWLocalizedString::setUILanguageCodeSource([] { return LanguageManger::sharedLanguageManger().readUILanguageCode(); });
}

void LanguageManger::loadHeld() {
  auto& d = UserDefaults::standard();
  auto orc = d.objectForKey(kOrcFromLanguageKey);
  orcFromLanguage_ = orc && orc->is_string() ? orc->get<std::string>() : "auto";
  uiLanguageIndex_ = storedUnsigned(kUiLanguageIndexKey).value_or(static_cast<uint64_t>(PLWLocalizedString::plwLocalizedInt()));
  regionIndex_ = storedUnsigned(kRegionIndexKey).value_or(1);
  transOpen_ = storedFlag(kTransOpenKey).value_or(false);
  bootUpSwitch_ = storedFlag(kBootUpSwitchKey).value_or(false);
  outMode_ = static_cast<int32_t>(storedUnsigned(kOutModeKey).value_or(0));
  enablePtt_ = storedFlag(kEnablePttKey).value_or(true);
  enableOpenUrl_ = storedFlag(kEnableOpenUrlKey).value_or(true);
  dialogMode_ = storedFlag(kDialogModeKey).value_or(false);
}

void LanguageManger::resetForTesting() {
  {
    std::lock_guard<std::mutex> lock(resourceMutex_);
    resource_ = ResourceCache{};
  }
  accessToken_.clear();
  uiLanguageList_ = json::array();
  chianLanguages_ = json::object();
  appLanguages_ = json::object();
  uiLanguageArray_ = json::array();
  loadHeld();
  PLWLocalizedString::setUILanguageCodeSource([] { return LanguageManger::sharedLanguageManger().readUILanguageCode(); });
}

std::string LanguageManger::storedText(const char* key, const std::string& fallback) const {
  auto value = UserDefaults::standard().objectForKey(key);
  return value && value->is_string() ? value->get<std::string>() : fallback;
}

void LanguageManger::userDefaultSave(const std::string& key, const json& value) {
  auto& d = UserDefaults::standard();
  d.setObject(key, value);
  d.synchronize();
}

// --- Preferences read at every access ----------------------------------------

std::string LanguageManger::audioLanguage() const {
  auto value = UserDefaults::standard().objectForKey(kAudioLanguageKey);
  if (value && value->is_string()) return value->get<std::string>();
  return DeviceConfigManger::sharedDeviceConfigManger().getDeviceSettingText("asr_languageAndAccent");
}
void LanguageManger::setAudioLanguage(const std::string& code) { userDefaultSave(kAudioLanguageKey, code); }

std::string LanguageManger::audioToLanguage() const {
  auto value = UserDefaults::standard().objectForKey(kAudioToLanguageKey);
  if (value && value->is_string()) return value->get<std::string>();
  return DeviceConfigManger::sharedDeviceConfigManger().getDeviceSettingText("translation_toLanguage");
}
void LanguageManger::setAudioToLanguage(const std::string& code) { userDefaultSave(kAudioToLanguageKey, code); }

std::string LanguageManger::tranFromLanguage() const {
  auto value = UserDefaults::standard().objectForKey(kTranFromLanguageKey);
  if (value && value->is_string()) return value->get<std::string>();
  return getTransLanguage("自动");
}
void LanguageManger::setTranFromLanguage(const std::string& code) { userDefaultSave(kTranFromLanguageKey, code); }

std::string LanguageManger::tranToLanguage() const {
  auto value = UserDefaults::standard().objectForKey(kTranToLanguageKey);
  if (value && value->is_string()) return value->get<std::string>();
  return DeviceConfigManger::sharedDeviceConfigManger().getDeviceSettingText("getword_tranToLanguage");
}
void LanguageManger::setTranToLanguage(const std::string& code) { userDefaultSave(kTranToLanguageKey, code); }

std::string LanguageManger::orcToLanguage() const {
  auto value = UserDefaults::standard().objectForKey(kOrcToLanguageKey);
  if (value && value->is_string()) return value->get<std::string>();
  return DeviceConfigManger::sharedDeviceConfigManger().getDeviceSettingText("snapshot_tranToLanguage");
}
void LanguageManger::setOrcToLanguage(const std::string& code) { userDefaultSave(kOrcToLanguageKey, code); }

std::string LanguageManger::searchEngine() const {
  auto value = UserDefaults::standard().objectForKey(kSearchEngineKey);
  if (value && value->is_string()) return value->get<std::string>();
  return DeviceConfigManger::sharedDeviceConfigManger().getDeviceSettingText("search_engine");
}
void LanguageManger::setSearchEngine(const std::string& address) { userDefaultSave(kSearchEngineKey, address); }

std::string LanguageManger::uiLanguageCode() const {
  auto value = UserDefaults::standard().objectForKey(kUiLanguageCodeKey);
  if (value && value->is_string()) return value->get<std::string>();
  auto languages = systemPreferredLanguages();
  return languages.empty() ? "en" : languages.front();
}
void LanguageManger::setUiLanguageCode(const std::string& code) { userDefaultSave(kUiLanguageCodeKey, code); }

// --- Preferences held from creation ------------------------------------------

void LanguageManger::setOrcFromLanguage(const std::string& code) {
  orcFromLanguage_ = code;
  userDefaultSave(kOrcFromLanguageKey, code);
}
void LanguageManger::setUiLanguageIndex(uint64_t index) {
  uiLanguageIndex_ = index;
  userDefaultSave(kUiLanguageIndexKey, index);
}
void LanguageManger::setRegionIndex(uint64_t index) {
  regionIndex_ = index;
  userDefaultSave(kRegionIndexKey, index);
}
void LanguageManger::setTransOpen(bool on) {
  transOpen_ = on;
  userDefaultSave(kTransOpenKey, on);
}
void LanguageManger::setBootUpSwitch(bool on) {
  bootUpSwitch_ = on;
  userDefaultSave(kBootUpSwitchKey, on);
}
void LanguageManger::setOutMode(int32_t mode) {
  outMode_ = mode;
  userDefaultSave(kOutModeKey, static_cast<uint64_t>(static_cast<int64_t>(mode)));
}
void LanguageManger::setEnablePtt(bool on) {
  enablePtt_ = on;
  userDefaultSave(kEnablePttKey, on);
}
void LanguageManger::setEnableOpenUrl(bool on) {
  enableOpenUrl_ = on;
  userDefaultSave(kEnableOpenUrlKey, on);
}
void LanguageManger::setDialogMode(bool on) {
  dialogMode_ = on;
  userDefaultSave(kDialogModeKey, on);
}

// --- Server texts and language codes ----------------------------------------

std::string LanguageManger::getTransLanguage(const std::string& chinese) const {
  if (!chianLanguages_.is_object()) return chinese;
  for (auto it = chianLanguages_.begin(); it != chianLanguages_.end(); ++it) {
    if (!it->is_string() || it->get_ref<const std::string&>() != chinese) continue;
    if (appLanguages_.is_object()) {
      auto found = appLanguages_.find(it.key());
      if (found != appLanguages_.end() && found->is_string()) return found->get<std::string>();
    }
    return chinese;
  }
  return chinese;
}

std::string LanguageManger::optionText(const std::string& chinese) const {
  const std::string server = getTransLanguage(chinese);
  return server != chinese ? server : PLWLocalizedString::plwAppLocalizedString(chinese);
}

json LanguageManger::optionList(const json& list) const {
  json labelled = list;
  for (auto& item : labelled)
    if (auto text = item.is_object() ? platform::jsonString(item, "text") : std::nullopt) item["text"] = optionText(*text);
  return labelled;
}

std::string LanguageManger::readUILanguageCode() const {
  const std::string code = uiLanguageCode();
  auto parts = subtags(code);
  const std::string& primary = parts.front();
  if (primary.empty()) return code;
  if (auto folder = serverCodeFolder(primary)) return *folder;
  if (primary == "zh") {
    for (size_t i = 1; i < parts.size(); ++i) {
      const std::string& p = parts[i];
      if (p == "hant" || p == "tw" || p == "hk" || p == "mo") return "zh-Hant";
      if (p == "hans") break;
    }
    return "zh-Hans";
  }
  return primary;
}

std::string LanguageManger::readWebLanguageCode() const {
  const std::string folder = readUILanguageCode();
  if (folder == "zh-Hans") return "zh";
  if (folder == "zh-Hant") return "cht";
  if (folder == "en") return "en";
  return uiLanguageCode();
}

std::vector<std::string> LanguageManger::systemPreferredLanguages() { return PLWLocalizedString::preferredLanguages(); }

// --- Language lists -----------------------------------------------------------

std::shared_ptr<const json> LanguageManger::languageResource() const {
  const auto path = platform::AppPaths::resources() / "google_language.json";
  std::error_code timeError, sizeError;
  const auto time = std::filesystem::last_write_time(path, timeError);
  const auto size = std::filesystem::file_size(path, sizeError);
  std::lock_guard<std::mutex> lock(resourceMutex_);
  const bool unchanged = !timeError && !sizeError && resource_.path == path.string() && resource_.time == time &&
                         resource_.size == size;
  if (unchanged) return resource_.data;
  resource_ = ResourceCache{path.string(), time, size, nullptr};
  if (timeError || sizeError) resource_.path.clear();  // not there: looked for again next time
  std::string bytes;
  if (!platform::AppPaths::readFile(path, bytes)) {
    WL_LOG("language list missing: %s", path.string().c_str());
    return nullptr;
  }
  auto parsed = platform::parseJson(bytes);
  if (!parsed || !parsed->is_object()) {
    WL_LOG("language list is not a JSON object: %s", path.string().c_str());
    return nullptr;
  }
  WL_LOG("language list read: %s", path.string().c_str());
  resource_.data = std::make_shared<const json>(std::move(*parsed));
  return resource_.data;
}

std::optional<json> LanguageManger::getLocalLanguageData() const {
  auto data = languageResource();
  if (!data) return std::nullopt;
  return *data;
}

json LanguageManger::rawList(int kind) const {
  if (kind < 1 || kind > 4) return json::array();
  auto data = languageResource();
  if (!data) return json::array();
  const json* list = platform::jsonArray(*data, kListKeys[kind - 1]);
  return list ? *list : json::array();
}

json LanguageManger::getLanguageDicListWith(int kind) const {
  json list = rawList(kind);
  if (!appLanguages_.is_object() || appLanguages_.empty()) return list;
  json relabelled = json::array();
  for (const auto& item : list) {
    auto text = item.is_object() ? platform::jsonString(item, "text") : std::nullopt;
    if (!text) continue;
    if (chianLanguages_.is_object()) {
      for (auto it = chianLanguages_.begin(); it != chianLanguages_.end(); ++it) {
        if (!it->is_string() || it->get_ref<const std::string&>() != *text) continue;
        std::string label = *text;
        auto found = appLanguages_.find(it.key());
        if (found != appLanguages_.end() && found->is_string()) label = found->get<std::string>();
        json relabelledItem = {{"text", label}};
        if (auto value = item.find("value"); value != item.end()) relabelledItem["value"] = *value;
        relabelled.push_back(std::move(relabelledItem));
        break;
      }
    }
    if (isKeptEnglishText(*text)) relabelled.push_back(item);
  }
  return relabelled;
}

json LanguageManger::getAsrLanguageDicList() const { return rawList(2); }

std::string LanguageManger::getLanguageName(int kind, const std::string& code) const {
  std::string name;
  for (const auto& item : getLanguageDicListWith(kind)) {
    if (!item.is_object() || platform::jsonString(item, "value") != code) continue;
    if (auto text = platform::jsonString(item, "text")) name = *text;
  }
  return name;
}

std::string LanguageManger::getLanguageValue(int kind, const std::string& name) const {
  std::string code;
  for (const auto& item : getLanguageDicListWith(kind)) {
    if (!item.is_object() || platform::jsonString(item, "text") != name) continue;
    if (auto value = platform::jsonString(item, "value")) code = *value;
  }
  return code;
}

std::vector<std::string> LanguageManger::getLanguageNameList(int kind) const {
  std::vector<std::string> names;
  for (const auto& item : getLanguageDicListWith(kind)) {
    if (auto text = item.is_object() ? platform::jsonString(item, "text") : std::nullopt) names.push_back(*text);
  }
  return names;
}

std::string LanguageManger::getAsrLanguageName() const { return getLanguageName(2, audioLanguage()); }

std::string LanguageManger::getAsrToLanguageName() const { return getLanguageName(3, audioToLanguage()); }

int LanguageManger::getASRLanguageType() const {
  const std::string language = audioLanguage();
  if (language == "en_us") return 0;
  // Positions come from the resource's own order: relabelling by the server
  // tables drops items and must not move a language to the other engine.
  size_t position = 0;
  json list = rawList(2);
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].is_object() && platform::jsonString(list[i], "value") == language) {
      position = i;
      break;
    }
  }
  return position <= 25 ? 1 : 0;
}

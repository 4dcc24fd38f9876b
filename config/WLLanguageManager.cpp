#include "config/WLLanguageManager.h"

#include <optional>

#include "foundation/PLWLocalizedString.h"
#include "platform/user_defaults.h"

using platform::json;
using platform::UserDefaults;

namespace {

// A stored index; a missing value or one of another kind (the preference store
// keeps a language code under "audioLanguageIndexKey") gives the default.
uint64_t storedIndex(const char* key, uint64_t fallback) {
  auto value = UserDefaults::standard().objectForKey(key);
  if (!value) return fallback;
  return static_cast<uint64_t>(UserDefaults::standard().integerForKey(key));
}

}  // namespace

LanguageModel LanguageModel::initWithLanguage(const std::string& name, const std::string& system,
                                              const std::string& aiui, const std::string& ifly,
                                              const std::string& google) {
  return {PLWLocalizedString::plwAppLocalizedString(name), system, aiui, ifly, google, ""};
}

LanguageModel LanguageModel::initWithLanguageBaidu(const std::string& name, const std::string& baidu) {
  return {PLWLocalizedString::plwAppLocalizedString(name), "", "", "", "", baidu};
}

LanguageModel LanguageModel::initWithLanguageSystem(const std::string& name, const std::string& system) {
  return {PLWLocalizedString::plwAppLocalizedString(name), system, "", "", "", ""};
}

WLLanguageManager& WLLanguageManager::sharedWLLanguageManager() {
  static WLLanguageManager* instance = new WLLanguageManager();
  return *instance;
}

void WLLanguageManager::resetForTesting() {
  uiLanguageIndex_ = storedIndex("uiLanguageIndexKey", static_cast<uint64_t>(PLWLocalizedString::plwLocalizedInt()));
  audioLanguageIndex_ = storedIndex("audioLanguageIndexKey", 0);
  toLanguageIndex_ = storedIndex("toLanguageIndexKey", 2);
  searchEngineTag_ = storedIndex("WL_Search_Engine_Key", 0);
  mKeyIndex_ = storedIndex("WL_MKey_Fuction_Key", 0);
  copyCmdIndex_ = storedIndex("copyCmdIndexKey", 0);
  wordInputTag_ = storedIndex("WL_Word_Input_Key", 0);
  asrLanguageType_ = 0;
  isInternational_ = false;
}

void WLLanguageManager::userDefaultSave(const std::string& key, uint64_t number) {
  auto& d = UserDefaults::standard();
  d.setUnsigned(key, number);
  d.synchronize();
}

void WLLanguageManager::setUiLanguageIndex(uint64_t v) {
  uiLanguageIndex_ = v;
  userDefaultSave("uiLanguageIndexKey", v);
}
void WLLanguageManager::setAudioLanguageIndex(uint64_t v) {
  audioLanguageIndex_ = v;
  userDefaultSave("audioLanguageIndexKey", v);
}
void WLLanguageManager::setToLanguageIndex(uint64_t v) {
  toLanguageIndex_ = v;
  userDefaultSave("toLanguageIndexKey", v);
}
void WLLanguageManager::setSearchEngineTag(uint64_t v) {
  searchEngineTag_ = v;
  userDefaultSave("WL_Search_Engine_Key", v);
}
void WLLanguageManager::setMKeyIndex(uint64_t v) {
  mKeyIndex_ = v;
  userDefaultSave("WL_MKey_Fuction_Key", v);
}
void WLLanguageManager::setCopyCmdIndex(uint64_t v) {
  copyCmdIndex_ = v;
  userDefaultSave("copyCmdIndexKey", v);
}

json WLLanguageManager::getUILanguageDicList() {
  static const std::pair<const char*, const char*> kLanguages[] = {
      {"简体中文", "zh-Hans"}, {"繁体中文", "zh-Hant"}, {"英语", "en"},       {"法语", "fr"},   {"日语", "ja"},
      {"阿拉伯语", "ar"},      {"德语", "de"},          {"印度尼西亚语", "id"}, {"意大利语", "it"}, {"韩语", "ko"},
      {"波斯语", "fa"},        {"波兰语", "pl"},        {"葡萄牙语", "pt"},   {"俄语", "ru"},   {"西班牙语", "es"},
      {"泰语", "th"},          {"土耳其语", "tr"},      {"乌克兰语", "uk"},   {"越南语", "vi"},
  };
  json list = json::array();
  for (const auto& [title, code] : kLanguages) list.push_back({{"title", title}, {"code", code}});
  return list;
}

std::vector<LanguageModel> WLLanguageManager::audioAsrArray() {
  static const std::pair<const char*, const char*> kDialects[] = {
      {"闽南话", "minnanhua"},   {"四川话", "sichuanhua"}, {"上海话", "shanghaihua"}, {"河南话", "henanhua"},
      {"东北话", "dongbeihua"},  {"陕西话", "shanxihua"},  {"长沙话", "changshahua"}, {"山东话", "shandonghua"},
      {"合肥话", "hefeihua"},    {"武汉话", "wuhanhua"},   {"南昌话", "nanchanghua"}, {"天津话", "tianjinhua"},
      {"太原话", "taiyuanhua"},  {"南京话", "nanjinghua"}, {"贵州话", "guizhouhua"},  {"河北话", "hebeihua"},
      {"云南话", "yunnanhua"},   {"宁夏话", "ningxiahua"}, {"甘肃话", "gansuhua"},    {"客家话", "kejiahua"},
  };
  struct Row {
    const char *name, *system, *aiui, *ifly, *google;
  };
  static const Row kLanguages[] = {
      {"英语", "en-US", "english", "en", "en-US"}, {"日语", "ja-JP", "", "ja", "ja-JP"},
      {"韩语", "ko-KR", "", "ko", "ko-KR"},        {"法语", "fr-FR", "", "fr", "fr-FR"},
      {"西班牙语", "es", "", "es", "es-ES"},       {"泰语", "th-TH", "", "th", "th-TH"},
      {"越南语", "vi-VN", "", "vi", "vi-VN"},      {"阿拉伯语", "ar", "", "ar", "ar-SA"},
      {"俄语", "ru-RU", "", "ru", "ru-RU"},        {"葡萄牙语", "pt-PT", "", "pt", "pt-PT"},
      {"德语", "de-DE", "", "de", "de-DE"},        {"意大利语", "it-IT", "", "it", "it-IT"},
      {"菲律宾语", "tl-PH", "", "fil", "fil-PH"},  {"希腊语", "el-GR", "", "el", "el-GR"},
      {"荷兰语", "nl-NL", "", "nl", "nl-NL"},      {"波兰语", "pl-PL", "", "pl", "pl-PL"},
      {"印地语", "hi-IN", "", "hi", "hi-IN"},
  };
  std::vector<LanguageModel> rows;
  rows.push_back(LanguageModel::initWithLanguage("简体中文", "zh-Hans", "main", "zh_cn", "cmn-Hans-CN"));
  for (const auto& [name, aiui] : kDialects) rows.push_back(LanguageModel::initWithLanguage(name, "zh-Hans", aiui, "", ""));
  for (const auto& r : kLanguages) rows.push_back(LanguageModel::initWithLanguage(r.name, r.system, r.aiui, r.ifly, r.google));
  return rows;
}

const std::vector<std::string>& WLLanguageManager::uiLanguageArray() {
  uiLanguageArray_.clear();
  for (const auto& entry : getUILanguageDicList())
    uiLanguageArray_.push_back(PLWLocalizedString::plwAppLocalizedString(entry["title"].get<std::string>()));
  return uiLanguageArray_;
}

const std::vector<std::string>& WLLanguageManager::asrLanguageArray() {
  asrLanguageArray_.clear();
  for (const auto& row : audioAsrArray()) asrLanguageArray_.push_back(row.language);
  return asrLanguageArray_;
}

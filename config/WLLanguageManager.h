// An earlier form of the preference store: chosen languages and key settings as
// list indexes, with two built-in tables (19 UI languages, 38 speech languages with
// their codes per recognition engine). Nothing creates it at present; the live
// preferences are LanguageManger's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/json.h"

// One speech-language row; the display name is the UI text of its Chinese name.
struct LanguageModel {
  std::string language;
  std::string system;
  std::string aiui;
  std::string ifly;
  std::string google;
  std::string baidu;

  static LanguageModel initWithLanguage(const std::string& name, const std::string& system, const std::string& aiui,
                                        const std::string& ifly, const std::string& google);
  static LanguageModel initWithLanguageBaidu(const std::string& name, const std::string& baidu);
  static LanguageModel initWithLanguageSystem(const std::string& name, const std::string& system);
};

class WLLanguageManager {
 public:
  static WLLanguageManager& sharedWLLanguageManager();

  uint64_t uiLanguageIndex() const { return uiLanguageIndex_; }
  void setUiLanguageIndex(uint64_t v);
  uint64_t audioLanguageIndex() const { return audioLanguageIndex_; }
  void setAudioLanguageIndex(uint64_t v);
  uint64_t toLanguageIndex() const { return toLanguageIndex_; }
  void setToLanguageIndex(uint64_t v);
  uint64_t searchEngineTag() const { return searchEngineTag_; }
  void setSearchEngineTag(uint64_t v);
  uint64_t mKeyIndex() const { return mKeyIndex_; }
  void setMKeyIndex(uint64_t v);
  uint64_t copyCmdIndex() const { return copyCmdIndex_; }
  void setCopyCmdIndex(uint64_t v);

  // Held only.
  uint64_t wordInputTag() const { return wordInputTag_; }
  void setWordInputTag(uint64_t v) { wordInputTag_ = v; }
  int64_t asrLanguageType() const { return asrLanguageType_; }
  void setAsrLanguageType(int64_t v) { asrLanguageType_ = v; }
  bool isInternational() const { return isInternational_; }
  void setIsInternational(bool v) { isInternational_ = v; }
  platform::json toLanguageArray = platform::json::array();
  platform::json searchEngineArray = platform::json::array();
  platform::json mKeyArray = platform::json::array();
  platform::json deviceTypeArray = platform::json::array();

  void userDefaultSave(const std::string& key, uint64_t number);

  // Rebuilt at each call: the UI texts of the UI language titles, the display
  // names of the speech rows.
  const std::vector<std::string>& uiLanguageArray();
  const std::vector<std::string>& asrLanguageArray();
  // {"title": Chinese name, "code": language code}, 19 entries.
  static platform::json getUILanguageDicList();
  static std::vector<LanguageModel> audioAsrArray();

  // Rereads the stored indexes as a new creation would.
  void resetForTesting();

 private:
  WLLanguageManager() { resetForTesting(); }

  uint64_t uiLanguageIndex_ = 0;
  uint64_t audioLanguageIndex_ = 0;
  uint64_t toLanguageIndex_ = 2;
  uint64_t searchEngineTag_ = 0;
  uint64_t mKeyIndex_ = 0;
  uint64_t copyCmdIndex_ = 0;
  uint64_t wordInputTag_ = 0;
  int64_t asrLanguageType_ = 0;
  bool isInternational_ = false;
  std::vector<std::string> uiLanguageArray_;
  std::vector<std::string> asrLanguageArray_;
};

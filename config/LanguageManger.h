// The user's preferences: speech and translation languages, UI language, web
// search, output mode and switches; one user-defaults key each, written and
// synchronised at once. Text preferences without a stored value fall back to the
// connected model's description. It also holds, in memory, what start-up fetches
// from the servers (OCR token, UI language list, two UI text tables), and reads
// the language lists of the resource "google_language.json".
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

class LanguageManger {
 public:
  static LanguageManger& sharedLanguageManger();

  // Read from the store at every access.
  std::string audioLanguage() const;
  void setAudioLanguage(const std::string& code);
  std::string audioToLanguage() const;
  void setAudioToLanguage(const std::string& code);
  std::string tranFromLanguage() const;
  void setTranFromLanguage(const std::string& code);
  std::string tranToLanguage() const;
  void setTranToLanguage(const std::string& code);
  std::string orcToLanguage() const;
  void setOrcToLanguage(const std::string& code);
  std::string searchEngine() const;
  void setSearchEngine(const std::string& address);
  std::string uiLanguageCode() const;
  void setUiLanguageCode(const std::string& code);

  // Read once, at creation, then held.
  const std::string& orcFromLanguage() const { return orcFromLanguage_; }
  void setOrcFromLanguage(const std::string& code);
  uint64_t uiLanguageIndex() const { return uiLanguageIndex_; }
  void setUiLanguageIndex(uint64_t index);
  uint64_t regionIndex() const { return regionIndex_; }
  void setRegionIndex(uint64_t index);
  bool transOpen() const { return transOpen_; }
  void setTransOpen(bool on);
  bool bootUpSwitch() const { return bootUpSwitch_; }
  void setBootUpSwitch(bool on);
  // 0 the mouse types the paste keystroke, 1 the computer posts Command+V.
  int32_t outMode() const { return outMode_; }
  void setOutMode(int32_t mode);
  bool enablePtt() const { return enablePtt_; }
  void setEnablePtt(bool on);
  bool enableOpenUrl() const { return enableOpenUrl_; }
  void setEnableOpenUrl(bool on);
  bool dialogMode() const { return dialogMode_; }
  void setDialogMode(bool on);

  void userDefaultSave(const std::string& key, const platform::json& value);

  // Server data, memory only.
  const std::string& accessToken() const { return accessToken_; }
  void setAccessToken(const std::string& token) { accessToken_ = token; }
  const platform::json& uiLanguageList() const { return uiLanguageList_; }
  void setUiLanguageList(const platform::json& list) { uiLanguageList_ = list; }
  const platform::json& chianLanguages() const { return chianLanguages_; }
  void setChianLanguages(const platform::json& table) { chianLanguages_ = table; }
  const platform::json& appLanguages() const { return appLanguages_; }
  void setAppLanguages(const platform::json& table) { appLanguages_ = table; }
  const platform::json& uiLanguageArray() const { return uiLanguageArray_; }
  void setUiLanguageArray(const platform::json& list) { uiLanguageArray_ = list; }

  // The current UI language's server text of a Chinese source text, or the text itself.
  std::string getTransLanguage(const std::string& chinese) const;
  std::string codeName(const std::string& chinese) const { return getTransLanguage(chinese); }
  // A text the pages offer as an option (output modes, language and engine names): the
  // server's text when it has one, else the UI language's string table.
  std::string optionText(const std::string& chinese) const;
  // A list of {text, value} options with optionText labels.
  platform::json optionList(const platform::json& list) const;

  // The UI language as a string-table folder name: by its primary language subtag
  // (script or region only for Chinese), with the server's own codes mapped.
  std::string readUILanguageCode() const;
  // The UI language in the form the web pages and the server use.
  std::string readWebLanguageCode() const;

  // --- Language lists ---------------------------------------------------------
  // The resource, read once and kept until its file changes (path, size or time);
  // nothing when missing or not JSON.
  std::optional<platform::json> getLocalLanguageData() const;
  // Kind 1 UI, 2 speech, 3 translation targets, 4 translation sources; relabelled
  // into the UI language once the server tables have arrived.
  platform::json getLanguageDicListWith(int kind) const;
  platform::json getAsrLanguageDicList() const;
  std::string getLanguageName(int kind, const std::string& code) const;
  std::string getLanguageValue(int kind, const std::string& name) const;
  std::vector<std::string> getLanguageNameList(int kind) const;
  std::string getAsrLanguageName() const;
  std::string getAsrToLanguageName() const;
  // 0 the system speech recognizer, 1 the online dictation service.
  int getASRLanguageType() const;

  // The system's preferred languages as language tags ("en_US.UTF-8" gives "en-US").
  static std::vector<std::string> systemPreferredLanguages();

  // Rereads the held preferences and empties the server data. Also sets the UI text
  // lookup's language source again (tests reset the lookup).
  void resetForTesting();

 private:
  LanguageManger();
  void loadHeld();
  std::string storedText(const char* key, const std::string& fallback) const;
  platform::json rawList(int kind) const;
  std::shared_ptr<const platform::json> languageResource() const;

  std::string orcFromLanguage_;
  uint64_t uiLanguageIndex_ = 0;
  uint64_t regionIndex_ = 1;
  bool transOpen_ = false;
  bool bootUpSwitch_ = false;
  int32_t outMode_ = 0;
  bool enablePtt_ = true;
  bool enableOpenUrl_ = true;
  bool dialogMode_ = false;

  struct ResourceCache {
    std::string path;
    std::filesystem::file_time_type time;
    uintmax_t size = 0;
    std::shared_ptr<const platform::json> data;
  };
  mutable std::mutex resourceMutex_;  // guards resource_: lists are read from any thread
  mutable ResourceCache resource_;

  std::string accessToken_;
  platform::json uiLanguageList_ = platform::json::array();
  platform::json chianLanguages_ = platform::json::object();
  platform::json appLanguages_ = platform::json::object();
  platform::json uiLanguageArray_ = platform::json::array();
};

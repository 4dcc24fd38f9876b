// Readers of the replies the request layer passes on unchanged: the maker's
// envelope {"resp_code", "resp_msg", "datas"}, the translation relay's and the OCR
// service's results, and the update list.
#pragma once

#include <optional>
#include <string>

#include "platform/json.h"

struct PPReplyReader {
  // Success only when "resp_code" is the number 0 or the text "0"; an absent or
  // other code is a failure for every reader.
  static bool isSuccess(const platform::json& reply);
  // The language tables' stricter check: only the text "0" (a number 0 is refused).
  static bool isTextSuccess(const platform::json& reply);
  // The code as a number (texts of digits too); absent when missing or unreadable.
  static std::optional<int64_t> code(const platform::json& reply);
  static std::string message(const platform::json& reply);
  // "datas", or null.
  static const platform::json& datas(const platform::json& reply);

  // Text-table reply: "datas"[application identifier] when "resp_code" is the text
  // "0" and the member is an object; absent otherwise (the caller keeps its table).
  static std::optional<platform::json> textTable(const platform::json& reply, const std::string& appId);
  // UI language list: each "datas" item as {"lang": "languageCode", "langName":
  // "languageName", else "languageCn"}; absent unless "resp_code" is the text "0" and
  // "datas" a list.
  static std::optional<platform::json> uiLanguageList(const platform::json& reply);

  // Relay reply: "datas" -> "data" -> "translations"[i]["translatedText"], joined
  // without separator; absent unless the envelope succeeded and the list is there.
  static std::optional<std::string> relayTranslatedText(const platform::json& reply);
  // OCR reply: each "words_result" item's "words" followed by "\n"; absent without the list.
  static std::optional<std::string> ocrRecognizedText(const platform::json& reply);
};

// Versions compared by their dotted parts as numbers: "2.1.10" < "2.2.0", "2.1" == "2.1.0".
// Non-digit tails of a part are ignored ("1.2rc" reads as 1.2).
int PPCompareVersions(const std::string& a, const std::string& b);

// What the update check reads from the download list {"data": [entries]}.
struct PPUpdateListResult {
  bool valid = false;               // the reply had a "data" list
  platform::json appEntry;          // the last entry naming the application, or null
  platform::json firmwareEntries = platform::json::array();
  // The application entry is newer than `appVersion` and its address is https.
  bool updateAvailable = false;
  std::string downloadUrl;
};

// Entries whose "Desc" contains "Bravik_DESKMATE_Mac" are the application's (the last
// counts), those containing "Bravik_DESKMATE_Tolvix_AI_Mouse" firmware entries.
// "VersionCode" given as dotted text is compared part by part; given as a number
// (or digits only) it is compared with the application version without its dots,
// the form the list has always used.
PPUpdateListResult PPReadUpdateList(const platform::json& reply, const std::string& appVersion);

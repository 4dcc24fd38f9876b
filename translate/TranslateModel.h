// The value types of translation: languages and their display names, results
// with their dictionary-style word parts, text-recognition results, and typed
// errors. Records are plain values; a missing text or list reads as empty.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/json.h"

// 0 is automatic detection as a source and automatic choice as a target. The
// numbers are stored in settings and keyed by every engine's code table, so a
// value never moves to another language.
using TranslateLanguage = uint64_t;
constexpr TranslateLanguage kTranslateLanguageAuto = 0;
constexpr TranslateLanguage kTranslateLanguageCount = 116;

// The Chinese display name of a language, absent outside 0 to 115.
std::optional<std::string> languageDisplayName(TranslateLanguage language);

struct TranslatePhonetic {
  std::string name;  // label of the pronunciation, e.g. its accent
  std::string value;
  std::string speakURL;
};

struct TranslatePart {
  std::string part;  // part of speech
  std::vector<std::string> means;
};

struct TranslateExchange {
  std::string name;  // kind of word form
  std::vector<std::string> words;
};

struct TranslateSimpleWord {
  std::string word;
  std::string part;
  std::vector<std::string> means;
};

struct TranslateWordResult {
  std::vector<TranslatePhonetic> phonetics;
  std::vector<TranslatePart> parts;
  std::vector<TranslateExchange> exchanges;
  std::vector<TranslateSimpleWord> simpleWords;
};

struct TranslateResult {
  std::string text;  // the query
  std::string link;  // the engine's page for this query, empty when none
  TranslateLanguage from = 0;
  TranslateLanguage to = 0;
  std::shared_ptr<const TranslateWordResult> wordResult;
  std::vector<std::string> normalResults;  // one element per line or alternative
  std::string fromSpeakURL;
  std::string toSpeakURL;
  platform::json raw;  // the engine's undecoded reply
};

struct OCRText {
  std::string text;
  std::string translatedText;
};

struct OCRResult {
  TranslateLanguage from = 0;
  TranslateLanguage to = 0;
  std::vector<OCRText> texts;
  std::string mergedText;
  platform::json raw;
};

enum class TranslateErrorType : uint64_t {
  param = 0,        // empty text, empty image
  network = 1,      // the request failed
  api = 2,          // the service answered with an error
  unsupportLanguage = 3,
  unsupportOperation = 4,
};

inline constexpr const char* kTranslateErrorDomain = "org.orvane.translate";
inline constexpr const char* kTranslateErrorRequestKey = "TranslateErrorRequestKey";

struct TranslateError {
  std::string domain = kTranslateErrorDomain;
  uint64_t code = 0;  // the TranslateErrorType value
  std::string localizedDescription;
  // The failed request under "TranslateErrorRequestKey"; absent when none was given.
  std::optional<platform::json> request;

  // Never fails: the description is "<type text>: <message>", or either alone,
  // or "未知错误" for a type above 4 without a message.
  static TranslateError errorWithType(uint64_t type, const std::optional<std::string>& message = std::nullopt,
                                      const std::optional<platform::json>& request = std::nullopt);
  static TranslateError errorWithType(TranslateErrorType type, const std::optional<std::string>& message = std::nullopt,
                                      const std::optional<platform::json>& request = std::nullopt) {
    return errorWithType(static_cast<uint64_t>(type), message, request);
  }
  // The user information: the description under "NSLocalizedDescription" and the
  // request, when given, under "TranslateErrorRequestKey".
  platform::json userInfo() const;
  // The description as the user reads it: its type text in the UI language.
  std::string shownDescription() const;
  platform::Error toError() const { return {domain, static_cast<int>(code), localizedDescription}; }
};

// The type text of a kind, empty above 4.
std::string translateErrorTypeText(uint64_t type);

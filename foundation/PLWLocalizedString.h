// UI text lookup. The code holds UI texts in the source language (Chinese); that
// text is the key into the string table of a UI language: the strings file
// "<resources>/<code>.lproj/Localizable.strings" ("key" = "value"; lines), read and
// parsed once per folder. A missing table or key gives the key itself.
//
// The UI language code comes from a source that the preference store sets
// (LanguageManger::readUILanguageCode); until it is set, the system language's
// table is used. A code is used in a path only when it names one of the known
// tables. The system's preferred languages come from LANGUAGE, LC_ALL, LC_MESSAGES
// and LANG, as language tags ("zh_TW.UTF-8" is "zh-Hant-TW"); a tag is matched by
// its primary language subtag (for Chinese also by script or region).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct PLWLocalizedString {
  static std::string plwAppLocalizedString(const std::string& key);
  // 0 zh-Hans, 1 zh-Hant, 2 en (and every language not listed), 3 de, 4 ja, 5 ko,
  // 6 id, 7 vi: of the first preferred language.
  static int plwLocalizedInt();
  // The text by the system's preferred language: its own table for English and
  // Chinese, the English table for every other language.
  static std::string plwLocalizedString(const std::string& key);

  static void setUILanguageCodeSource(std::function<std::string()> source);
  static std::vector<std::string> preferredLanguages();
  // A POSIX locale name ("de_DE.UTF-8@euro") as a language tag ("de-DE").
  static std::string languageTagFromLocale(const std::string& locale);
  // The table folder code of a language tag ("zh-Hant", "en", "de", ...).
  static std::string tableCodeForTag(const std::string& tag);
  static const std::vector<std::string>& knownTables();

  // Parses a strings file; on a syntax error stops there and reports its line.
  static std::map<std::string, std::string> parseStringsTable(const std::string& text, std::string* error = nullptr);
  static void resetForTesting();
};

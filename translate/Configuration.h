// The settings of the translation pop-up, one instance over the user defaults.
// Each value lives under its own "configuration_" key; all are loaded once when
// the instance is made (a stored value of the wrong kind is replaced by its
// default, in memory and in the store) and every change is written through at once.
#pragma once

#include <optional>
#include <string>

#include "translate/TranslateModel.h"

class Configuration {
 public:
  static Configuration& shared();

  bool autoCopyTranslateResult() const { return autoCopyTranslateResult_; }
  void setAutoCopyTranslateResult(bool on);
  // Missing until chosen; missing removes the key.
  const std::optional<std::string>& translateIdentifier() const { return translateIdentifier_; }
  void setTranslateIdentifier(const std::optional<std::string>& identifier);
  TranslateLanguage from() const { return from_; }
  void setFrom(TranslateLanguage language);
  TranslateLanguage to() const { return to_; }
  void setTo(TranslateLanguage language);
  bool isPin() const { return isPin_; }
  void setIsPin(bool on);
  bool isFold() const { return isFold_; }
  void setIsFold(bool on);

  // The stored flag (missing = no). Reading changes nothing; only the setter
  // switches the login item.
  bool launchAtStartup() const;
  void setLaunchAtStartup(bool on);
  // Registers or unregisters the application's login item; false when that failed.
  bool updateLoginItemWithLaunchAtStartup(bool on);

  bool automaticallyChecksForUpdates() const { return false; }
  void setAutomaticallyChecksForUpdates(bool) {}

  // Loads the store again (tests, after they reset the user defaults).
  void resetForTesting() { load(); }

 private:
  Configuration() { load(); }
  void load();

  bool autoCopyTranslateResult_ = false;
  std::optional<std::string> translateIdentifier_;
  TranslateLanguage from_ = 0;
  TranslateLanguage to_ = 5;
  bool isPin_ = false;
  bool isFold_ = false;
};

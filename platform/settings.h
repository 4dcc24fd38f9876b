// The settings file "orvane.json" (mode 0600, in the config folder): hosts, service
// keys and secrets, the mail account, partner texts and tokens, vendor identifiers.
// Nothing of it is in code or logs. A missing value makes its feature fail with a
// clear error naming the key, never the value.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/error.h"
#include "platform/json.h"

namespace platform {

class Settings {
 public:
  static Settings& shared();

  std::filesystem::path path() const;
  // Member by dotted path ("dictation.host"); null when absent.
  json value(const std::string& key) const;
  std::optional<std::string> string(const std::string& key) const;
  std::optional<int64_t> integer(const std::string& key) const;
  std::optional<bool> boolean(const std::string& key) const;
  // The text, or a filled error {"Settings", 1, "missing setting <key>"} that is logged.
  // A value of another kind is logged as such, not as missing.
  std::optional<std::string> require(const std::string& key, Error* error = nullptr) const;

  // Settings with a default. Absent: the default, quietly. Of the wrong kind or out
  // of range: logged once (the key, the value's kind, what is used instead), then
  // the default.
  std::string stringOr(const std::string& key, const std::string& fallback) const;
  int64_t integerOr(const std::string& key, int64_t fallback, int64_t min, int64_t max) const;
  double numberOr(const std::string& key, double fallback, double min, double max) const;
  // One log line per key and load: setting "<key>" is <kind>, not <expected>; <instead>.
  void reportBadValue(const std::string& key, const std::string& expected, const std::string& instead) const;

  // Rereads the file (it is read once on first use).
  void reload();
  // Tests set the whole content in memory; nothing is written.
  void setForTesting(json content);

 private:
  Settings() = default;
  void loadLocked() const;
  void logOnce(const std::string& key, const std::string& what, const std::string& expected,
               const std::string& instead) const;
  mutable std::mutex mutex_;
  mutable bool loaded_ = false;
  mutable json content_ = json::object();
  mutable std::set<std::string> reported_;  // keys whose bad value was logged
};

}  // namespace platform

// The settings file "orvane.json" (mode 0600, in the config folder): hosts, service
// keys and secrets, the mail account, partner texts and tokens, vendor identifiers.
// Nothing of it is in code or logs. A missing value makes its feature fail with a
// clear error naming the key, never the value.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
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
  std::optional<std::string> require(const std::string& key, Error* error = nullptr) const;

  // Rereads the file (it is read once on first use).
  void reload();
  // Tests set the whole content in memory; nothing is written.
  void setForTesting(json content);

 private:
  Settings() = default;
  void loadLocked() const;
  mutable std::mutex mutex_;
  mutable bool loaded_ = false;
  mutable json content_ = json::object();
};

}  // namespace platform

#include "platform/settings.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/log.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace platform {

Settings& Settings::shared() {
  static Settings* s = new Settings();
  return *s;
}

std::filesystem::path Settings::path() const { return AppPaths::configDir() / "orvane.json"; }

void Settings::loadLocked() const {
  if (loaded_) return;
  loaded_ = true;
  content_ = json::object();
  std::string text;
  auto file = path();
  if (!file.is_absolute() || !AppPaths::readFile(file, text)) return;
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 0077) != 0) {
    WL_LOG("settings file %s is readable by others; it should have mode 0600", file.c_str());
  }
  std::string why = "not an object";
  auto parsed = parseJson(text, &why);
  if (!parsed || !parsed->is_object()) {
    WL_LOG("settings file %s is not a JSON object (%s); using no settings", file.c_str(), why.c_str());
    return;
  }
  content_ = std::move(*parsed);
}

json Settings::value(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  loadLocked();
  const json* cur = &content_;
  size_t start = 0;
  while (true) {
    size_t dot = key.find('.', start);
    std::string part = key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!cur->is_object()) return nullptr;
    auto it = cur->find(part);
    if (it == cur->end()) return nullptr;
    cur = &*it;
    if (dot == std::string::npos) return *cur;
    start = dot + 1;
  }
}

std::optional<std::string> Settings::string(const std::string& key) const {
  json v = value(key);
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

std::optional<int64_t> Settings::integer(const std::string& key) const {
  json v = value(key);
  if (v.is_string()) {
    // Identifiers are often written as hexadecimal texts ("0x248A").
    return checkedInt64(v.get<std::string>(), 0);
  }
  return asInt64(v);
}

std::optional<bool> Settings::boolean(const std::string& key) const {
  json v = value(key);
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

std::optional<std::string> Settings::require(const std::string& key, Error* error) const {
  json raw = value(key);
  if (raw.is_string() && !raw.get_ref<const std::string&>().empty()) return raw.get<std::string>();
  if (!raw.is_null() && !raw.is_string()) {
    reportBadValue(key, "a text", "the feature is not available");
    if (error) *error = Error{"Settings", 1, "setting " + key + " is not a text"};
    return std::nullopt;
  }
  WL_LOG("missing setting \"%s\" in %s", key.c_str(), path().c_str());
  if (error) *error = Error{"Settings", 1, "missing setting " + key};
  return std::nullopt;
}

void Settings::logOnce(const std::string& key, const std::string& what, const std::string& expected,
                       const std::string& instead) const {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!reported_.insert(key).second) return;
  }
  WL_LOG("setting \"%s\" in %s is %s, not %s; %s", key.c_str(), path().c_str(), what.c_str(), expected.c_str(),
         instead.c_str());
}

void Settings::reportBadValue(const std::string& key, const std::string& expected,
                              const std::string& instead) const {
  logOnce(key, jsonKindName(value(key)), expected, instead);
}

std::string Settings::stringOr(const std::string& key, const std::string& fallback) const {
  json v = value(key);
  if (v.is_null()) return fallback;
  if (v.is_string()) return v.get<std::string>();
  logOnce(key, jsonKindName(v), "a text", "using \"" + fallback + "\"");
  return fallback;
}

int64_t Settings::integerOr(const std::string& key, int64_t fallback, int64_t min, int64_t max) const {
  json v = value(key);
  if (v.is_null()) return fallback;
  auto n = integer(key);
  if (n && *n >= min && *n <= max) return *n;
  logOnce(key, n ? "an integer out of range" : jsonKindName(v),
          "an integer from " + std::to_string(min) + " to " + std::to_string(max), "using " + std::to_string(fallback));
  return fallback;
}

double Settings::numberOr(const std::string& key, double fallback, double min, double max) const {
  json v = value(key);
  if (v.is_null()) return fallback;
  if (auto d = checkedDouble(v, min, max)) return *d;
  char expected[96], instead[64];
  std::snprintf(expected, sizeof expected, "a number from %g to %g", min, max);
  std::snprintf(instead, sizeof instead, "using %g", fallback);
  logOnce(key, v.is_number() ? "a number out of range" : jsonKindName(v), expected, instead);
  return fallback;
}

void Settings::reload() {
  std::lock_guard<std::mutex> lock(mutex_);
  loaded_ = false;
  reported_.clear();
}

void Settings::setForTesting(json content) {
  std::lock_guard<std::mutex> lock(mutex_);
  loaded_ = true;
  reported_.clear();
  content_ = content.is_object() ? std::move(content) : json::object();
}

}  // namespace platform

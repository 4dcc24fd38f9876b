#include "platform/settings.h"

#include <sys/stat.h>

#include "platform/log.h"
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
  if (!AppPaths::readFile(file, text)) return;
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 0077) != 0) {
    WL_LOG("settings file %s is readable by others; it should have mode 0600", file.c_str());
  }
  auto parsed = parseJson(text);
  if (!parsed || !parsed->is_object()) {
    WL_LOG("settings file %s is not a JSON object; using no settings", file.c_str());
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
    const std::string s = v.get<std::string>();
    try {
      size_t used = 0;
      long long n = std::stoll(s, &used, 0);
      if (used == s.size()) return n;
    } catch (...) {
    }
    return std::nullopt;
  }
  return asInt64(v);
}

std::optional<bool> Settings::boolean(const std::string& key) const {
  json v = value(key);
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

std::optional<std::string> Settings::require(const std::string& key, Error* error) const {
  auto v = string(key);
  if (v && !v->empty()) return v;
  WL_LOG("missing setting \"%s\" in %s", key.c_str(), path().c_str());
  if (error) *error = Error{"Settings", 1, "missing setting " + key};
  return std::nullopt;
}

void Settings::reload() {
  std::lock_guard<std::mutex> lock(mutex_);
  loaded_ = false;
}

void Settings::setForTesting(json content) {
  std::lock_guard<std::mutex> lock(mutex_);
  loaded_ = true;
  content_ = content.is_object() ? std::move(content) : json::object();
}

}  // namespace platform

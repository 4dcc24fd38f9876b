#include "platform/user_defaults.h"

#include <cctype>

#include "platform/log.h"
#include "platform/paths.h"

namespace platform {

UserDefaults& UserDefaults::standard() {
  static UserDefaults* d = new UserDefaults();
  return *d;
}

std::filesystem::path UserDefaults::path() const { return AppPaths::configDir() / "defaults.json"; }

void UserDefaults::loadLocked() const {
  auto file = path();
  if (loaded_ && loadedPath_ == file) return;
  loaded_ = true;
  loadedPath_ = file;
  values_ = json::object();
  std::string text;
  if (!AppPaths::readFile(file, text)) return;
  auto parsed = parseJson(text);
  if (parsed && parsed->is_object()) {
    values_ = std::move(*parsed);
  } else {
    WL_LOG("user defaults file %s is unreadable; starting empty", file.c_str());
  }
}

void UserDefaults::saveLocked() {
  lastWriteOk_ = AppPaths::writeFileAtomically(loadedPath_, values_.dump(2), 0600);
  if (!lastWriteOk_) WL_LOG("could not write user defaults to %s", loadedPath_.c_str());
}

std::optional<json> UserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  loadLocked();
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

int64_t UserDefaults::integerForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v) return 0;
  if (auto i = asInt64(*v)) return *i;
  if (v->is_number_float()) return static_cast<int64_t>(v->get<double>());
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  if (v->is_string()) {
    try {
      return std::stoll(v->get<std::string>());
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

bool UserDefaults::boolForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0;
  if (v->is_string()) {
    const std::string s = v->get<std::string>();
    return s == "YES" || s == "yes" || s == "true" || (s.size() && std::isdigit(static_cast<unsigned char>(s[0])) && s != "0");
  }
  return false;
}

double UserDefaults::doubleForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v) return 0;
  if (v->is_number()) return v->get<double>();
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  return 0;
}

std::string UserDefaults::stringForKey(const std::string& key) const {
  auto v = objectForKey(key);
  if (!v) return {};
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_unsigned()) return std::to_string(v->get<uint64_t>());
  if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
  return {};
}

void UserDefaults::setObject(const std::string& key, json value) {
  std::lock_guard<std::mutex> lock(mutex_);
  loadLocked();
  if (value.is_null()) {
    values_.erase(key);
  } else {
    values_[key] = std::move(value);
  }
  saveLocked();
}

void UserDefaults::setInteger(const std::string& key, int64_t value) { setObject(key, json(value)); }
void UserDefaults::setUnsigned(const std::string& key, uint64_t value) { setObject(key, json(value)); }
void UserDefaults::setBool(const std::string& key, bool value) { setObject(key, json(value)); }
void UserDefaults::setDouble(const std::string& key, double value) { setObject(key, json(value)); }
void UserDefaults::setString(const std::string& key, const std::string& value) { setObject(key, json(value)); }
void UserDefaults::removeObjectForKey(const std::string& key) { setObject(key, nullptr); }

bool UserDefaults::synchronize() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastWriteOk_;
}

json UserDefaults::dictionaryRepresentation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  loadLocked();
  return values_;
}

void UserDefaults::removePersistentDomain() {
  std::lock_guard<std::mutex> lock(mutex_);
  loadLocked();
  values_ = json::object();
  saveLocked();
}

void UserDefaults::resetForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  loaded_ = false;
}

}  // namespace platform

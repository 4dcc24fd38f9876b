#include "platform/user_defaults.h"

#include <sys/stat.h>

#include <cctype>
#include <ctime>

#include "platform/log.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace platform {

UserDefaults& UserDefaults::standard() {
  static UserDefaults* d = new UserDefaults();
  return *d;
}

std::filesystem::path UserDefaults::path() const { return AppPaths::configDir() / "defaults.json"; }

namespace {

// What tells an edit of the file by someone else: its inode, size and change time.
UserDefaults::FileStamp stampOf(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  return {true, static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// "defaults.json.unreadable-<local time>" beside the file; a number is added when taken.
std::filesystem::path asideName(const std::filesystem::path& file) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  std::filesystem::path base = file;
  base += std::string(".unreadable-") + buf;
  std::filesystem::path candidate = base;
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(candidate, ec) && n < 1000; ++n) {
    candidate = base;
    candidate += "-" + std::to_string(n);
  }
  return candidate;
}

}  // namespace

void UserDefaults::loadLocked() const {
  auto file = path();
  if (loaded_ && loadedPath_ == file && stampOf(file) == stamp_) return;
  if (!loaded_ || loadedPath_ != file) {
    // Temporary files of writes that were killed before their rename.
    AppPaths::removeStaleTemporaries(file);
  }
  loaded_ = true;
  loadedPath_ = file;
  values_ = json::object();
  stamp_ = stampOf(file);
  std::string text;
  if (!AppPaths::readFile(file, text)) return;
  auto parsed = parseJson(text);
  if (parsed && parsed->is_object()) {
    values_ = std::move(*parsed);
    return;
  }
  // Kept for the user to mend: the next write would otherwise replace every preference.
  const auto aside = asideName(file);
  std::error_code ec;
  std::filesystem::rename(file, aside, ec);
  if (ec) {
    WL_LOG("user defaults file %s is unreadable and could not be moved aside (%s); starting empty", file.c_str(),
           ec.message().c_str());
  } else {
    WL_LOG("user defaults file %s is unreadable; moved aside to %s, starting empty", file.c_str(), aside.c_str());
  }
  stamp_ = stampOf(file);
}

void UserDefaults::saveLocked() {
  lastWriteOk_ = AppPaths::writeFileAtomically(loadedPath_, values_.dump(2), 0600);
  if (!lastWriteOk_) WL_LOG("could not write user defaults to %s", loadedPath_.c_str());
  stamp_ = stampOf(loadedPath_);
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
  if (v->is_number()) return checkedInt64(*v).value_or(0);
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  if (v->is_string()) return checkedInt64(v->get<std::string>()).value_or(0);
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

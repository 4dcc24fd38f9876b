#include "platform/user_defaults.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/log.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/runloop.h"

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

// Moves the file to "defaults.json.unreadable-<local time>" beside it, with a number
// added when that name is taken (never replacing an earlier copy).
bool moveAside(const std::filesystem::path& file, std::filesystem::path* aside) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  std::filesystem::path base = file;
  base += std::string(".unreadable-") + buf;
  for (int n = 1; n < 1000; ++n) {
    std::filesystem::path candidate = base;
    if (n > 1) candidate += "-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
      *aside = candidate;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

void UserDefaults::loadLocked() const {
  auto file = path();
  const bool firstLoad = !loaded_ || loadedPath_ != file;
  if (firstLoad) {
    // Temporary files of writes that were killed before their rename.
    AppPaths::removeStaleTemporaries(file);
    loaded_ = true;
    loadedPath_ = file;
    values_ = json::object();
    failed_ = false;
    writeLater_ = false;
  }
  if (!firstLoad && writeLater_) return;
  const FileStamp before = stampOf(file);
  if (!firstLoad) {
    if (before == stamp_) return;
    // A changed file that did not read is read again when it changes once more, or
    // once more after it has stayed the same for a moment.
    if (failed_ && before == failedStamp_ && (failedSettled_ || Clock::now() - failedSince_ < kSettleSeconds))
      return;
  }
  std::string text, why = "not readable";
  std::optional<json> parsed;
  if (before.exists && AppPaths::readFile(file, text)) {
    why = "not an object";
    parsed = parseJson(text, &why);
  }
  // A file that changed while it was read is being written: not taken, not moved.
  const FileStamp after = stampOf(file);
  if (after == before && parsed && parsed->is_object()) {
    values_ = std::move(*parsed);
    stamp_ = after;
    failed_ = false;
    return;
  }
  if (firstLoad) stamp_ = before;
  if (firstLoad && (!before.exists || (before.size == 0 && after == before))) return;  // no preferences yet
  if (!firstLoad || after != before || before.size == 0) {
    // Editors and shells that save in place (truncate, then write) leave the file
    // empty or half-written for a moment: the preferences in memory stay, and an
    // empty file is never an edit.
    // The stamp of what was read: a file that changed during the read is read again
    // at the next access.
    if (!failed_ || before != failedStamp_ || after != before) {
      failed_ = true;
      failedStamp_ = before;
      failedSince_ = Clock::now();
      failedSettled_ = false;
    } else if (!failedSettled_) {
      failedSettled_ = true;
      if (!after.exists || after.size == 0) {
        WL_LOG("user defaults file %s is %s; keeping the preferences in memory", file.c_str(),
               after.exists ? "empty" : "gone");
      } else {
        WL_LOG("user defaults file %s changed but is unreadable (%s); keeping the preferences in memory",
               file.c_str(), why.c_str());
      }
    }
    return;
  }
  // Only at the first load of a run, kept for the user to mend: the next write would
  // otherwise replace every preference.
  std::filesystem::path aside;
  if (moveAside(file, &aside)) {
    WL_LOG("user defaults file %s is unreadable (%s); moved aside to %s, starting empty", file.c_str(),
           why.c_str(), aside.c_str());
  } else {
    WL_LOG("user defaults file %s is unreadable (%s) and could not be moved aside (%s); starting empty",
           file.c_str(), why.c_str(), std::strerror(errno));
  }
  stamp_ = stampOf(file);
}

void UserDefaults::saveLocked() {
  lastWriteOk_ = AppPaths::writeFileAtomically(loadedPath_, values_.dump(2), 0600);
  if (!lastWriteOk_) WL_LOG("could not write user defaults to %s", loadedPath_.c_str());
  stamp_ = stampOf(loadedPath_);
  failed_ = false;
  writeLater_ = false;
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
  if (writeLater_) saveLocked();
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

void UserDefaults::setPersistentDomain(json values, Write when) {
  std::lock_guard<std::mutex> lock(mutex_);
  loadLocked();
  values_ = values.is_object() ? std::move(values) : json::object();
  if (when == Write::now) saveLocked();
  else writeLater_ = true;
}

void UserDefaults::resetForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  loaded_ = false;
  writeLater_ = false;
}

}  // namespace platform

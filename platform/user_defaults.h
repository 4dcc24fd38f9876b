// The user defaults: one key per setting, kept in "defaults.json" in the config
// folder (mode 0600). Every set is written through atomically (temporary file,
// fsync, rename), so a kill mid-write leaves the old or the new file, never a torn
// one. The file is read again when it changed on disk (an edit while the program
// runs is kept), and a file that does not parse is moved aside under a dated name
// rather than overwritten. Numbers keep their signedness: an unsigned 64-bit value reads back through
// integerForKey with its bit pattern, so a 32-bit -1 stored as 18446744073709551615
// reads as -1.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/json.h"

namespace platform {

class UserDefaults {
 public:
  static UserDefaults& standard();

  std::optional<json> objectForKey(const std::string& key) const;
  // Absent or wrong type reads as 0 / false / "" like the platform's getters.
  int64_t integerForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  std::string stringForKey(const std::string& key) const;

  void setObject(const std::string& key, json value);
  void setInteger(const std::string& key, int64_t value);
  // Stores a signed value as its unsigned 64-bit bit pattern.
  void setUnsigned(const std::string& key, uint64_t value);
  void setBool(const std::string& key, bool value);
  void setDouble(const std::string& key, double value);
  void setString(const std::string& key, const std::string& value);
  void removeObjectForKey(const std::string& key);

  // Writes a domain set with Write::later; reports whether the last write succeeded.
  bool synchronize();
  // Every key of the domain with its value.
  json dictionaryRepresentation() const;
  // Removes every key of the application's domain.
  void removePersistentDomain();
  // Replaces every key of the domain by the object `values`. Write::later leaves the
  // file to the next set or synchronize() (which write the whole domain); until then
  // the memory copy is not read again from the file. For start-up's reset of an older
  // version's preferences, made again at the next start if the program ends first.
  enum class Write { now, later };
  void setPersistentDomain(json values, Write when = Write::now);

  std::filesystem::path path() const;
  // Forgets the memory copy so the next access reads the file again.
  void resetForTesting();

  struct FileStamp {
    bool exists = false;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
  };

 private:
  UserDefaults() = default;
  void loadLocked() const;
  void saveLocked();
  mutable std::mutex mutex_;
  mutable bool loaded_ = false;
  mutable std::filesystem::path loadedPath_;
  mutable json values_ = json::object();
  mutable FileStamp stamp_;  // of the file as last read or written
  // A changed file that did not read: its stamp, since when (Clock::now()), and
  // whether it was read once more after staying the same for kSettleSeconds.
  static constexpr double kSettleSeconds = 0.5;
  mutable bool failed_ = false;
  mutable FileStamp failedStamp_;
  mutable double failedSince_ = 0;
  mutable bool failedSettled_ = false;
  bool lastWriteOk_ = true;
  mutable bool writeLater_ = false;  // the memory copy holds a domain the file does not have yet
};

}  // namespace platform

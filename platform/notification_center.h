// Notification centres: the default one of the process and the distributed one,
// kept in process (there is no other program to reach). post() delivers on the
// posting thread, in the order observers were added.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/json.h"

namespace platform {

struct Notification {
  std::string name;
  json userInfo;  // null when none
};

class NotificationCenter {
 public:
  using Observer = std::function<void(const Notification&)>;
  using ObserverId = uint64_t;

  static NotificationCenter& defaultCenter();
  static NotificationCenter& distributedCenter();

  ObserverId addObserver(const std::string& name, Observer observer);
  void removeObserver(ObserverId id);
  void post(const std::string& name, json userInfo = nullptr);

  // Names posted so far, in order (tests read them).
  std::vector<std::string> postedNames() const;
  void resetForTesting();

 private:
  struct Entry {
    ObserverId id;
    std::string name;
    Observer observer;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<std::string> posted_;
  ObserverId nextId_ = 1;
};

}  // namespace platform

#include "platform/notification_center.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* c = new NotificationCenter();
  return *c;
}

NotificationCenter& NotificationCenter::distributedCenter() {
  static NotificationCenter* c = new NotificationCenter();
  return *c;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const std::string& name, Observer observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  ObserverId id = nextId_++;
  entries_.push_back(Entry{id, name, std::move(observer)});
  return id;
}

void NotificationCenter::removeObserver(ObserverId id) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

void NotificationCenter::post(const std::string& name, json userInfo) {
  std::vector<Entry> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back(name);
    for (const auto& e : entries_)
      if (e.name == name) targets.push_back(e);
  }
  Notification n{name, std::move(userInfo)};
  for (auto& e : targets) {
    {
      // An observer removed by an earlier one in this round is not called.
      std::lock_guard<std::mutex> lock(mutex_);
      if (std::none_of(entries_.begin(), entries_.end(), [&](const Entry& x) { return x.id == e.id; })) continue;
    }
    e.observer(n);
  }
}

std::vector<std::string> NotificationCenter::postedNames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return posted_;
}

void NotificationCenter::resetForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  posted_.clear();
}

}  // namespace platform

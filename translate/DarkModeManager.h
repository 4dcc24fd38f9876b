// The desktop's light or dark appearance for the translation views, and the hook
// through which a view follows it.
//
// DarkModeManager reads the appearance when it is first used and again on every
// "AppleInterfaceThemeChangedNotification"; each assignment of systemDarkMode
// reaches its observers, also when the value did not change. excuteLight
// registers a light and a dark callback for an object: the matching one runs with
// the object at once and at every change (repeats dropped), on the main thread;
// the registration holds the object weakly and ends when the object is destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/notification_center.h"

class DarkModeManager {
 public:
  using ObserverId = uint64_t;

  static DarkModeManager& shared();
  static DarkModeManager& manager() { return shared(); }

  bool systemDarkMode() const { return systemDarkMode_; }
  // Assigns and tells every observer, on the main thread.
  void setSystemDarkMode(bool dark);

  // Reads the appearance without logging.
  void fetch();
  // Observes the theme-change notification (once).
  void monitor();
  // Reads the appearance, logs "黑夜模式" or "正常模式", and assigns it.
  void updateDarkMode();

  // Every assigned value, the current one first; runs on the assigning thread.
  ObserverId observe(std::function<void(bool dark)> observer);
  void removeObserver(ObserverId id);
  size_t observerCount() const { return observers_.size(); }

  // Without an owner: the dark callback for yes, the light one for no, at once and
  // at every assignment, repeats included.
  ObserverId excuteLight(std::function<void()> light, std::function<void()> dark);

  // Drops the observers and reads and observes the appearance again.
  void resetForTesting();

 private:
  DarkModeManager();
  bool systemDarkMode_ = false;
  std::map<ObserverId, std::function<void(bool)>> observers_;
  ObserverId nextId_ = 1;
  platform::NotificationCenter::ObserverId themeObserver_ = 0;
};

namespace darkmode_detail {
// Registers a deduplicating, main-thread delivery for an owner held weakly.
void registerHook(std::weak_ptr<void> owner, std::function<void(bool dark)> deliver);
}  // namespace darkmode_detail

// The hook: `light` or `drak` runs with the object now and on every appearance change.
template <class T>
void excuteLight(const std::shared_ptr<T>& object, std::function<void(T&)> light, std::function<void(T&)> drak) {
  if (!object) return;
  std::weak_ptr<T> weak = object;
  darkmode_detail::registerHook(std::weak_ptr<void>(object), [weak, light, drak](bool dark) {
    auto o = weak.lock();
    if (!o) return;
    const auto& fn = dark ? drak : light;
    if (fn) fn(*o);
  });
}

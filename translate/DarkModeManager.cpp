#include "translate/DarkModeManager.h"

#include <deque>
#include <mutex>
#include <optional>

#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/ui/appearance.h"

namespace {

bool readDark() { return platform::ui::Appearance::isDark(); }

// Delivery of one hook: repeats are dropped; values reach the callback in order
// on the main thread, synchronously when nothing earlier is still queued.
struct Hook : std::enable_shared_from_this<Hook> {
  std::weak_ptr<void> owner;
  std::function<void(bool)> deliver;
  std::optional<bool> last;
  std::mutex mutex;
  std::deque<bool> pending;

  void push(bool value) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (last == value) return;
      last = value;
      pending.push_back(value);
      if (pending.size() > 1 || !platform::MainQueue::isMainThread()) {
        if (pending.size() == 1)
          platform::MainQueue::post([self = shared_from_this()] { self->drain(); });
        return;
      }
    }
    drain();
  }
  void drain() {
    for (;;) {
      bool value;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (pending.empty()) return;
        value = pending.front();
      }
      deliver(value);
      std::lock_guard<std::mutex> lock(mutex);
      pending.pop_front();
    }
  }
};

}  // namespace

DarkModeManager& DarkModeManager::shared() {
  static DarkModeManager* instance = new DarkModeManager();
  return *instance;
}

DarkModeManager::DarkModeManager() {
  fetch();
  monitor();
}

void DarkModeManager::fetch() { systemDarkMode_ = readDark(); }

void DarkModeManager::monitor() {
  if (themeObserver_) return;
  themeObserver_ = platform::NotificationCenter::distributedCenter().addObserver(
      platform::ui::Appearance::kChangedNotification, [this](const platform::Notification&) { updateDarkMode(); });
}

void DarkModeManager::updateDarkMode() {
  const bool dark = readDark();
  WL_LOG("%s", dark ? "黑夜模式" : "正常模式");
  setSystemDarkMode(dark);
}

void DarkModeManager::setSystemDarkMode(bool dark) {
  if (!platform::MainQueue::isMainThread()) {
    platform::MainQueue::post([this, dark] { setSystemDarkMode(dark); });
    return;
  }
  systemDarkMode_ = dark;
  // Observers may register or remove others while they run.
  auto snapshot = observers_;
  for (auto& [id, fn] : snapshot)
    if (observers_.count(id)) fn(dark);
}

DarkModeManager::ObserverId DarkModeManager::observe(std::function<void(bool)> observer) {
  const ObserverId id = nextId_++;
  observers_[id] = observer;
  observer(systemDarkMode_);
  return id;
}

void DarkModeManager::removeObserver(ObserverId id) { observers_.erase(id); }

DarkModeManager::ObserverId DarkModeManager::excuteLight(std::function<void()> light, std::function<void()> dark) {
  return observe([light, dark](bool isDark) {
    const auto& fn = isDark ? dark : light;
    if (fn) fn();
  });
}

void DarkModeManager::resetForTesting() {
  observers_.clear();
  themeObserver_ = 0;
  fetch();
  monitor();
}

namespace darkmode_detail {

void registerHook(std::weak_ptr<void> owner, std::function<void(bool)> deliver) {
  auto hook = std::make_shared<Hook>();
  hook->owner = owner;
  hook->deliver = std::move(deliver);
  auto& manager = DarkModeManager::shared();
  // The observer ends itself once its owner is gone.
  auto id = std::make_shared<DarkModeManager::ObserverId>(0);
  *id = manager.observe([hook, id](bool dark) {
    if (hook->owner.expired()) {
      if (*id) DarkModeManager::shared().removeObserver(*id);
      return;
    }
    hook->push(dark);
  });
}

}  // namespace darkmode_detail

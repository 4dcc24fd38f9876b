// Starts selection translation 0.5 s after the last drag in another application
// while word translation is on. Kept apart so the home view controller can own it.
// begin() installs or removes the global monitor by the switch and runs again on
// every "WordEnableNotification"; a second install replaces the first.
#pragma once

#include <optional>

#include "platform/notification_center.h"
#include "platform/runloop.h"
#include "platform/ui/event.h"

class TranslateSelectionMonitor {
 public:
  static constexpr double kDelay = 0.5;
  TranslateSelectionMonitor();
  ~TranslateSelectionMonitor();
  TranslateSelectionMonitor(const TranslateSelectionMonitor&) = delete;
  TranslateSelectionMonitor& operator=(const TranslateSelectionMonitor&) = delete;

  void beginGlobalEventMonitor();
  void showTranslateWindow();
  bool isMonitoring() const { return monitor_.has_value(); }
  bool transShow = false;

 private:
  std::optional<platform::ui::EventHub::MonitorId> monitor_;
  platform::NotificationCenter::ObserverId observer_ = 0;
  platform::Token pending_;
};

// A wrapper of the event hub's application-local and global monitors with one
// event mask and one handler. Type 0 is local, 1 global, anything else both. A
// local monitor passes every event on unchanged. Nothing is installed until
// start(); stop() is harmless twice, and a monitor stops when it is destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/event.h"

class MMEventMonitor : public std::enable_shared_from_this<MMEventMonitor> {
 public:
  using Handler = std::function<void(const platform::ui::Event&)>;

  static std::shared_ptr<MMEventMonitor> monitorWithType(uint64_t type, uint64_t mask, Handler handler);
  static std::shared_ptr<MMEventMonitor> localMonitorWithEvent(uint64_t mask, Handler handler) {
    return monitorWithType(0, mask, std::move(handler));
  }
  static std::shared_ptr<MMEventMonitor> globalMonitorWithEvent(uint64_t mask, Handler handler) {
    return monitorWithType(1, mask, std::move(handler));
  }
  static std::shared_ptr<MMEventMonitor> bothMonitorWithEvent(uint64_t mask, Handler handler) {
    return monitorWithType(2, mask, std::move(handler));
  }

  MMEventMonitor(uint64_t type, uint64_t mask, Handler handler)
      : type_(type), mask_(mask), handler_(std::move(handler)) {}
  ~MMEventMonitor() { stop(); }
  MMEventMonitor(const MMEventMonitor&) = delete;
  MMEventMonitor& operator=(const MMEventMonitor&) = delete;

  void start();
  void stop();
  bool isStarted() const { return localMonitor_ || globalMonitor_; }
  uint64_t type() const { return type_; }
  uint64_t mask() const { return mask_; }

 private:
  uint64_t type_;
  uint64_t mask_;
  Handler handler_;
  std::optional<platform::ui::EventHub::MonitorId> localMonitor_;
  std::optional<platform::ui::EventHub::MonitorId> globalMonitor_;
};

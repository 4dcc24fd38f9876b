#include "translate/MMEventMonitor.h"

using platform::ui::Event;
using platform::ui::EventHub;

std::shared_ptr<MMEventMonitor> MMEventMonitor::monitorWithType(uint64_t type, uint64_t mask, Handler handler) {
  return std::make_shared<MMEventMonitor>(type, mask, std::move(handler));
}

void MMEventMonitor::start() {
  stop();
  auto& hub = EventHub::shared();
  if (type_ != 1) {
    std::weak_ptr<MMEventMonitor> weak = weak_from_this();
    localMonitor_ = hub.addLocalMonitor(mask_, [weak](const Event& e) -> std::optional<Event> {
      if (auto self = weak.lock(); self && self->handler_) self->handler_(e);
      return e;
    });
  }
  if (type_ != 0) globalMonitor_ = hub.addGlobalMonitor(mask_, handler_);
}

void MMEventMonitor::stop() {
  auto& hub = EventHub::shared();
  if (localMonitor_) hub.removeMonitor(*localMonitor_);
  if (globalMonitor_) hub.removeMonitor(*globalMonitor_);
  localMonitor_.reset();
  globalMonitor_.reset();
}

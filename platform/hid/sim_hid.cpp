#include "platform/hid/sim_hid.h"

#include <algorithm>
#include <atomic>

#include "platform/runloop.h"

namespace platform {

namespace {
std::atomic<int> nextSimPath{1};
}

SimHidDevice::SimHidDevice(Properties properties)
    : props_(std::move(properties)), path_("sim:" + std::to_string(nextSimPath++)) {}

bool SimHidDevice::open() {
  if (!openable_ || isRemoved()) return false;
  open_ = true;
  return true;
}

void SimHidDevice::registerInputReportCallback(InputReportCallback callback) {
  std::lock_guard lock(mutex_);
  inputCallback_ = std::move(callback);
}

bool SimHidDevice::setOutputReport(uint8_t reportId, std::span<const uint8_t> bytes) {
  OutputHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (removed_) return false;
    outputs_.push_back({reportId, {bytes.begin(), bytes.end()}});
    handler = outputHandler_;
  }
  return handler ? handler(reportId, {bytes.begin(), bytes.end()}) : true;
}

bool SimHidDevice::isRemoved() const {
  std::lock_guard lock(mutex_);
  return removed_;
}

void SimHidDevice::setOutputHandler(OutputHandler handler) {
  std::lock_guard lock(mutex_);
  outputHandler_ = std::move(handler);
}

void SimHidDevice::sendInputReport(std::vector<uint8_t> report) {
  std::weak_ptr<SimHidDevice> weak = shared_from_this();
  MainQueue::post([weak, report = std::move(report)] {
    auto self = weak.lock();
    if (!self) return;
    InputReportCallback callback;
    {
      std::lock_guard lock(self->mutex_);
      if (self->removed_) return;
      callback = self->inputCallback_;
    }
    if (callback) callback(report);
  });
}

std::vector<SimHidDevice::Output> SimHidDevice::outputs() const {
  std::lock_guard lock(mutex_);
  return outputs_;
}

void SimHidDevice::clearOutputs() {
  std::lock_guard lock(mutex_);
  outputs_.clear();
}

void SimHidDevice::markRemoved(bool removed) {
  std::lock_guard lock(mutex_);
  removed_ = removed;
  if (removed) open_ = false;
}

class SimHidBus::Manager : public HidManager {
 public:
  explicit Manager(SimHidBus& bus) : bus_(bus), alive_(std::make_shared<bool>(true)) {}
  ~Manager() override {
    *alive_ = false;
    bus_.managerGone(this);
  }
  void setDeviceMatchingCallback(DeviceCallback callback) override { matched_ = std::move(callback); }
  void setDeviceRemovalCallback(DeviceCallback callback) override { removed_ = std::move(callback); }
  void open() override { bus_.managerOpened(this); }

  void postMatched(const HidDeviceRef& device) {
    std::weak_ptr<bool> alive = alive_;
    MainQueue::post([this, alive, device] {
      if (alive.lock() && *alive.lock() && matched_ && !device->isRemoved()) matched_(device);
    });
  }
  void postRemoved(const HidDeviceRef& device) {
    std::weak_ptr<bool> alive = alive_;
    MainQueue::post([this, alive, device] {
      if (alive.lock() && *alive.lock() && removed_) removed_(device);
    });
  }

 private:
  SimHidBus& bus_;
  std::shared_ptr<bool> alive_;
  DeviceCallback matched_;
  DeviceCallback removed_;
};

SimHidBus& SimHidBus::shared() {
  static SimHidBus* bus = new SimHidBus();
  return *bus;
}

void SimHidBus::install() {
  HidManager::setFactory([this] { return makeManager(); });
}

std::unique_ptr<HidManager> SimHidBus::makeManager() { return std::make_unique<Manager>(*this); }

void SimHidBus::managerOpened(Manager* manager) {
  std::lock_guard lock(mutex_);
  if (std::find(managers_.begin(), managers_.end(), manager) == managers_.end()) managers_.push_back(manager);
  for (const auto& d : devices_) manager->postMatched(d);
}

void SimHidBus::managerGone(Manager* manager) {
  std::lock_guard lock(mutex_);
  managers_.erase(std::remove(managers_.begin(), managers_.end(), manager), managers_.end());
}

void SimHidBus::plugIn(const std::shared_ptr<SimHidDevice>& device) {
  std::lock_guard lock(mutex_);
  device->markRemoved(false);
  devices_.push_back(device);
  for (auto* m : managers_) m->postMatched(device);
}

void SimHidBus::unplug(const std::shared_ptr<SimHidDevice>& device) {
  std::lock_guard lock(mutex_);
  auto it = std::find(devices_.begin(), devices_.end(), device);
  if (it == devices_.end()) return;
  devices_.erase(it);
  device->markRemoved(true);
  for (auto* m : managers_) m->postRemoved(device);
}

std::vector<std::shared_ptr<SimHidDevice>> SimHidBus::devices() const {
  std::lock_guard lock(mutex_);
  return devices_;
}

void SimHidBus::reset() {
  std::lock_guard lock(mutex_);
  for (auto& d : devices_) d->markRemoved(true);
  devices_.clear();
  managers_.clear();
}

}  // namespace platform

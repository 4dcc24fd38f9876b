// The simulated HID backend: devices plugged into one in-process bus. Tests and the
// simulated mouse play the device's side: they answer output reports and send input
// reports. Deliveries are posted to the main queue like the real backend's.
#pragma once

#include <mutex>
#include <vector>

#include "platform/hid/hid_manager.h"

namespace platform {

class SimHidDevice : public HidDevice, public std::enable_shared_from_this<SimHidDevice> {
 public:
  struct Properties {
    uint16_t vendorID = 0;
    uint16_t productID = 0;
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    std::string manufacturer;
    std::string product;
  };
  // Called for each output report the host sends; false makes the send fail.
  using OutputHandler = std::function<bool(uint8_t reportId, std::vector<uint8_t> bytes)>;

  explicit SimHidDevice(Properties properties);

  uint16_t vendorID() const override { return props_.vendorID; }
  uint16_t productID() const override { return props_.productID; }
  uint16_t primaryUsagePage() const override { return props_.usagePage; }
  uint16_t primaryUsage() const override { return props_.usage; }
  std::string manufacturer() const override { return props_.manufacturer; }
  std::string product() const override { return props_.product; }
  std::string path() const override { return path_; }
  bool open() override;
  void registerInputReportCallback(InputReportCallback callback) override;
  bool setOutputReport(uint8_t reportId, std::span<const uint8_t> bytes) override;
  bool isRemoved() const override;

  // Device side.
  void setOutputHandler(OutputHandler handler);
  void setOpenable(bool openable) { openable_ = openable; }
  // Posts an input report to the host (dropped when nobody listens or the device
  // was removed by the time it is delivered).
  void sendInputReport(std::vector<uint8_t> report);
  // Every output report that reached the device, in order.
  struct Output {
    uint8_t reportId;
    std::vector<uint8_t> bytes;
  };
  std::vector<Output> outputs() const;
  void clearOutputs();
  bool isOpen() const { return open_; }
  void markRemoved(bool removed);

 private:
  Properties props_;
  std::string path_;
  bool openable_ = true;
  bool open_ = false;
  mutable std::mutex mutex_;  // guards everything below
  bool removed_ = false;
  InputReportCallback inputCallback_;
  OutputHandler outputHandler_;
  std::vector<Output> outputs_;
};

class SimHidBus {
 public:
  static SimHidBus& shared();

  // Makes HidManager::create() answer managers on this bus.
  void install();
  void plugIn(const std::shared_ptr<SimHidDevice>& device);
  void unplug(const std::shared_ptr<SimHidDevice>& device);
  std::vector<std::shared_ptr<SimHidDevice>> devices() const;
  // Unplugs everything silently and forgets the managers.
  void reset();

  std::unique_ptr<HidManager> makeManager();

 private:
  class Manager;
  SimHidBus() = default;
  void managerOpened(Manager* manager);
  void managerGone(Manager* manager);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<SimHidDevice>> devices_;
  std::vector<Manager*> managers_;
};

}  // namespace platform

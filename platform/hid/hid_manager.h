// HID manager: devices matched and removed, device open, input reports, output
// reports and the device properties. Every callback is delivered on the main queue.
//
// Backends: hidapi over hidraw (enumeration polled every second, USB bus only, one
// reader thread per open device) and a simulated one (sim_hid.h) that tests and the
// simulated mouse plug devices into.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Report buffer size of a hidraw read: a 64-byte report plus its report identifier.
constexpr size_t kHidReadBufferSize = 65;

class HidDevice {
 public:
  using InputReportCallback = std::function<void(std::span<const uint8_t> report)>;

  virtual ~HidDevice() = default;

  virtual uint16_t vendorID() const = 0;
  virtual uint16_t productID() const = 0;
  virtual uint16_t primaryUsagePage() const = 0;
  virtual uint16_t primaryUsage() const = 0;
  virtual std::string manufacturer() const = 0;
  virtual std::string product() const = 0;
  // Backend's name of the node ("/dev/hidraw3", "sim:1").
  virtual std::string path() const = 0;

  // Not exclusive. False when the node cannot be opened (no access right, gone).
  virtual bool open() = 0;
  // Input reports of this device, length as delivered, on the main queue. Reports
  // flow once the device is open (or, for a device not opened, once a callback is
  // set: the manager's own handle reads it).
  virtual void registerInputReportCallback(InputReportCallback callback) = 0;
  // Sends an output report. `bytes` is the whole report; for a numbered report its
  // first byte is the identifier. False when the report did not go out.
  virtual bool setOutputReport(uint8_t reportId, std::span<const uint8_t> bytes) = 0;
  // The device went away; the handle must not be used for sends any more.
  virtual bool isRemoved() const = 0;
};

using HidDeviceRef = std::shared_ptr<HidDevice>;

class HidManager {
 public:
  using DeviceCallback = std::function<void(const HidDeviceRef& device)>;
  using Factory = std::function<std::unique_ptr<HidManager>()>;

  virtual ~HidManager() = default;

  // Matching and removal callbacks, on the main queue. Devices present when the
  // manager opens are reported as matched like later arrivals.
  virtual void setDeviceMatchingCallback(DeviceCallback callback) = 0;
  virtual void setDeviceRemovalCallback(DeviceCallback callback) = 0;
  virtual void open() = 0;

  // The backend of the program: hidapi unless a test or tool set another factory.
  static std::unique_ptr<HidManager> create();
  static void setFactory(Factory factory);  // empty restores hidapi
  static std::unique_ptr<HidManager> createHidapi();
};

}  // namespace platform

// A lower-level way to reach a USB device than HID reports: finds the devices of
// one vendor and product identifier, opens each, picks the first interface with a
// bulk IN and a bulk OUT pipe, lists the device, tells a delegate of arrivals and
// removals, and offers reads and writes on the bulk pipes. Nothing starts it; the
// device link uses the USB HID link. It stands on UsbMonitorBackend (the bulk-pipe
// access a platform offers), so it runs on whatever backend is set. Main thread.
//
// Every transfer is bounds-checked against the caller's buffer, a pipe whose
// maximum packet size is 0 or a read that brings no bytes ends the transfer, and
// an asynchronous transfer waits at most transferTimeout for its completion.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

using IOReturn = int32_t;
constexpr IOReturn kIOReturnSuccess = 0;
constexpr IOReturn kIOReturnError = static_cast<IOReturn>(0xe00002bc);
constexpr IOReturn kIOReturnNoDevice = static_cast<IOReturn>(0xe00002c0);
constexpr IOReturn kIOReturnBadArgument = static_cast<IOReturn>(0xe00002c2);
constexpr IOReturn kIOReturnTimeout = static_cast<IOReturn>(0xe00002d6);
constexpr uint32_t kIOMessageServiceIsTerminated = 0xe0000010;

class UsbInterfaceHandle {
 public:
  struct PipeProperties {
    uint8_t direction = 0;     // 1 IN, 0 OUT
    uint8_t transferType = 0;  // 2 bulk
    uint16_t maxPacketSize = 0;
  };
  virtual ~UsbInterfaceHandle() = default;
  virtual IOReturn open() = 0;
  virtual void close() = 0;
  virtual IOReturn numberOfEndpoints(uint8_t* count) = 0;
  virtual IOReturn pipeProperties(uint8_t pipe, PipeProperties* properties) = 0;
  virtual IOReturn writePipe(uint8_t pipe, std::span<const uint8_t> bytes) = 0;
  // Up to buffer.size() bytes; `read` tells how many came.
  virtual IOReturn readPipe(uint8_t pipe, std::span<uint8_t> buffer, uint32_t* read) = 0;
  // Start a transfer; the completion runs later on the main queue.
  virtual IOReturn writePipeAsync(uint8_t pipe, std::vector<uint8_t> bytes, std::function<void(IOReturn)> done) = 0;
  virtual IOReturn readPipeAsync(uint8_t pipe, uint32_t size,
                                 std::function<void(IOReturn, std::vector<uint8_t>)> done) = 0;
};

class UsbDeviceHandle {
 public:
  virtual ~UsbDeviceHandle() = default;
  virtual std::string registryName() const = 0;
  virtual IOReturn locationID(uint32_t* location) = 0;
  virtual IOReturn open() = 0;
  virtual void close() = 0;
  virtual uint8_t numberOfConfigurations() = 0;
  virtual IOReturn configurationDescriptor(uint8_t index) = 0;
  virtual IOReturn interfaces(std::vector<std::shared_ptr<UsbInterfaceHandle>>* interfaces) = 0;
};

class UsbMonitorBackend {
 public:
  using Added = std::function<void(std::shared_ptr<UsbDeviceHandle>)>;
  using Terminated = std::function<void(const std::shared_ptr<UsbDeviceHandle>&, uint32_t message)>;
  virtual ~UsbMonitorBackend() = default;
  // `added` runs for each matching device present now and each that arrives later;
  // `terminated` with the interest messages of the devices handed out.
  virtual void startMatching(uint16_t vendorId, uint16_t productId, Added added, Terminated terminated) = 0;
};

struct DeviceObject {
  std::shared_ptr<UsbDeviceHandle> dev;
  std::shared_ptr<UsbInterfaceHandle> interface;
  uint32_t locationID = 0;
  std::string deviceName;
  uint8_t pipeIn = 0;
  uint8_t pipeOut = 0;
  uint16_t maxPacketSizeIn = 0;
  uint16_t maxPacketSizeOut = 0;
  uint32_t notification = 0;
};
using DeviceObjectRef = std::shared_ptr<DeviceObject>;

class UsbMonitorDelegate {
 public:
  virtual ~UsbMonitorDelegate() = default;
  virtual void usbDidPlunIn(const DeviceObjectRef& device) {}
  virtual void usbDidRemove(const DeviceObjectRef& device) {}
};

class UsbMonitor {
 public:
  static constexpr double kTransferTimeout = 5.0;
  // Wall seconds an asynchronous transfer may take (the device's own time).
  double transferTimeout = kTransferTimeout;

  static UsbMonitor& sharedUsbMonitorManager();

  // The platform's bulk-pipe access (none on this platform today; tests set one).
  void setBackend(std::shared_ptr<UsbMonitorBackend> backend) { backend_ = std::move(backend); }

  // Empties the list, sets the delegate and starts the matching; returns at once
  // (the main run loop serves the notifications).
  UsbMonitor& initWithVID(int64_t vendorId, int64_t productId);
  UsbMonitor& initWithVID(int64_t vendorId, int64_t productId, std::weak_ptr<UsbMonitorDelegate> delegate);

  IOReturn FindUSBInterface(const DeviceObjectRef& device);
  DeviceObjectRef getObjectByID(int64_t locationID) const;
  const std::vector<DeviceObjectRef>& getDeviceArray() const { return arrayDevices; }

  IOReturn WriteSync(const DeviceObjectRef& device, std::span<const uint8_t> buffer, uint32_t size);
  IOReturn WriteAsync(const DeviceObjectRef& device, std::span<const uint8_t> buffer, uint32_t size);
  IOReturn ReadSync(const DeviceObjectRef& device, std::span<uint8_t> buffer, uint32_t size);
  IOReturn ReadAsync(const DeviceObjectRef& device, std::span<uint8_t> buffer, uint32_t size);

  // The matching and interest callbacks.
  void DeviceAdded(std::shared_ptr<UsbDeviceHandle> service);
  void DeviceNotification(const DeviceObjectRef& device, uint32_t messageType);

  std::vector<DeviceObjectRef> arrayDevices;
  std::weak_ptr<UsbMonitorDelegate> delegate;

  void resetForTesting();

 private:
  UsbMonitor() = default;
  uint32_t nextNotification_ = 1;
  std::shared_ptr<UsbMonitorBackend> backend_;
  std::vector<std::pair<uint32_t, DeviceObjectRef>> watched_;  // interest notification -> record
};

// Completion of an asynchronous transfer.
void usbMonitorCallBack();
// Prints "Interrupted." and ends the process with status 0; nothing installs it.
[[noreturn]] void usbMonitorInterrupted();

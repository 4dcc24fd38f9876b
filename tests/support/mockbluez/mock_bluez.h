// A mock BlueZ for tests: owns "org.bluez" on a private bus and exports an
// ObjectManager at "/" with one adapter (hci0), devices (Device1) and their GATT
// services and characteristics, answering Connect, Disconnect, discovery, ReadValue,
// WriteValue, StartNotify and StopNotify as BlueZ does. Its D-Bus connection runs on
// its own thread; writes reach the peripheral's side (MockBlueZMouse) on the main
// queue. stop() and start() play BlueZ leaving the bus and coming back.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/dbus_thread.h"
#include "platform/ble/sim_ble.h"

namespace simmouse {
class SimulatedMouse;
}

namespace mockbluez {

class MockBlueZ {
 public:
  using ServiceSpec = platform::SimBlePeripheral::ServiceSpec;
  struct Write {
    std::string characteristic;  // platform text
    std::vector<uint8_t> bytes;
    bool withResponse;
  };
  // Main queue: a write that reached a device.
  using WriteHandler = std::function<void(const std::string& characteristic, std::vector<uint8_t> bytes)>;
  struct DeviceSpec {
    std::string name;
    std::vector<ServiceSpec> services;
    // Connected to the system from the start; otherwise found by discovery.
    bool connected = true;
  };

  explicit MockBlueZ(std::string busAddress);
  ~MockBlueZ();

  // Takes "org.bluez" and exports the tree; false when the bus refuses.
  bool start();
  // Leaves the bus, as BlueZ exiting does; the devices are kept for start().
  void stop();
  bool running() const;

  void setPowered(bool on);  // off drops every device's connection
  // Returns the device's address.
  std::string addDevice(DeviceSpec spec);
  void removeDevice(const std::string& address);
  // The link drops; with `systemReconnects` the system connects it again at once.
  void dropLink(const std::string& address, bool systemReconnects = true);
  // Connect calls wait until releaseConnects() (or the device goes away).
  void holdConnects(bool on);
  void releaseConnects();

  void setWriteHandler(const std::string& address, WriteHandler handler);
  // A notification of the characteristic, when a client subscribed.
  void notify(const std::string& address, const std::string& characteristic, std::vector<uint8_t> bytes);
  // A Value change of the wrong D-Bus type (a string).
  void notifyWrongType(const std::string& address, const std::string& characteristic);
  void setReadValue(const std::string& address, const std::string& characteristic, std::vector<uint8_t> bytes);

  std::vector<Write> writes(const std::string& address) const;
  void clearWrites(const std::string& address);
  bool isSubscribed(const std::string& address, const std::string& characteristic) const;
  int connectCalls(const std::string& address) const;
  bool discovering() const;
  // The last SetDiscoveryFilter: its UUIDs and its transport.
  std::vector<std::string> discoveryUuids() const;
  std::string discoveryTransport() const;

  // Waits until every queued emission left for the bus.
  void flush();
  // Moves whenever a call arrives or the peripheral's side sends something.
  uint64_t activity() const { return activity_; }

 private:
  struct Char;
  struct Service;
  struct Device;
  void exportAll(sdbus::IConnection& c);
  void exportDevice(sdbus::IConnection& c, Device& d, bool announce);
  void unexportDevice(Device& d, bool announce);
  void setConnected(sdbus::IConnection& c, Device& d, bool on);
  Device* find(const std::string& address) const;
  Char* findChar(Device& d, const std::string& uuid) const;
  void answerHeldConnects(Device* only, bool ok);

  std::string address_;
  std::unique_ptr<platform::DBusThread> bus_;
  mutable std::recursive_mutex mutex_;  // guards the model; getters run on the bus thread
  std::unique_ptr<sdbus::IObject> root_;
  std::unique_ptr<sdbus::IObject> adapter_;
  bool powered_ = true;
  bool discovering_ = false;
  std::vector<std::string> filterUuids_;
  std::string filterTransport_;
  bool holdConnects_ = false;
  std::vector<std::unique_ptr<Device>> devices_;
  int nextDevice_ = 1;
  std::atomic<uint64_t> activity_{0};
};

// The simulated mouse as a device on the mock BlueZ: its notifications go out as
// Value changes of its notify characteristic, and writes to its write
// characteristic reach its core.
class MockBlueZMouse {
 public:
  MockBlueZMouse(MockBlueZ& bluez, simmouse::SimulatedMouse& mouse, bool connected = true);
  ~MockBlueZMouse();
  const std::string& address() const { return address_; }

 private:
  MockBlueZ& bluez_;
  std::string address_;
};

}  // namespace mockbluez

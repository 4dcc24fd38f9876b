// The Bluetooth LE central on BlueZ over D-Bus (org.bluez on the system bus).
//
// The D-Bus connection runs on its own thread (DBusThread): it follows BlueZ's
// object tree (GetManagedObjects, InterfacesAdded and -Removed, PropertiesChanged
// from the owner of "org.bluez" only) and answers calls; what it learns is posted to
// the main queue, where the tree is kept and every delegate callback is made.
//
// The central's state is the first adapter's power (poweredOn, poweredOff), no
// adapter is unsupported, and BlueZ leaving the bus is resetting until it comes back;
// links to peripherals drop with it. A peripheral the system has connected (the
// mouse, as a HID device) is used as it is; cancelling leaves the system's
// connection up and disconnects only a peripheral this central connected.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/ble/ble_central.h"
#include "platform/ble/dbus_thread.h"
#include "platform/runloop.h"

namespace platform {

namespace bluez {
constexpr const char* kService = "org.bluez";
constexpr const char* kAdapter = "org.bluez.Adapter1";
constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kGattService = "org.bluez.GattService1";
constexpr const char* kGattChar = "org.bluez.GattCharacteristic1";
}  // namespace bluez

// A property value as read from the bus; monostate for a type BlueZ's properties
// of interest never have.
using BusValue =
    std::variant<std::monostate, bool, int64_t, std::string, std::vector<std::string>, std::vector<uint8_t>>;
using BusProps = std::map<std::string, BusValue>;
// Property values as they come off the bus: a type not listed above reads as monostate.
BusProps busPropsOf(const std::map<std::string, sdbus::Variant>& values);
// The 128-bit lower-case form BlueZ uses ("FFF0" gives "0000fff0-0000-1000-8000-00805f9b34fb").
std::string bluezUuid(std::string_view uuid);

class BlueZCentral;

class BlueZPeripheral : public BlePeripheral, public std::enable_shared_from_this<BlueZPeripheral> {
 public:
  BlueZPeripheral(BlueZCentral* central, std::shared_ptr<bool> centralAlive, std::string path);

  std::string identifier() const override { return identifier_; }
  std::string name() const override { return name_; }
  std::vector<BleServiceRef> services() const override { return discovered_; }
  void setDelegate(BlePeripheralDelegate* delegate) override { delegate_ = delegate; }
  void discoverServices() override;
  void discoverCharacteristics(const BleServiceRef& service) override;
  void setNotifyValue(bool on, const BleCharacteristicRef& characteristic) override;
  void readValue(const BleCharacteristicRef& characteristic) override;
  void writeValue(std::span<const uint8_t> bytes, const BleCharacteristicRef& characteristic,
                  bool withResponse) override;

  const std::string& path() const { return path_; }

 private:
  friend class BlueZCentral;
  enum class LinkState { disconnected, connecting, connected };
  BlueZCentral* central() const;
  // Runs `call` on the main queue while the link of this epoch is up.
  void post(std::function<void(BlePeripheralDelegate&)> call);
  std::string pathOf(const BleCharacteristicRef& c) const;
  BleCharacteristicRef charAt(const std::string& path) const;

  BlueZCentral* central_;
  std::weak_ptr<bool> centralAlive_;
  std::string path_;
  std::string identifier_;
  std::string name_;
  BlePeripheralDelegate* delegate_ = nullptr;
  LinkState state_ = LinkState::disconnected;
  bool connectAnswered_ = false;  // Device1.Connect answered (or the system had it connected)
  bool connectedByUs_ = false;
  uint64_t epoch_ = 0;  // moves on each link loss so stale answers are dropped
  Token connectTimer_;
  std::vector<BleServiceRef> discovered_;
  std::map<std::string, BleServiceRef> serviceRefs_;      // by object path
  std::map<std::string, BleCharacteristicRef> charRefs_;  // by object path
};
using BlueZPeripheralRef = std::shared_ptr<BlueZPeripheral>;

class BlueZCentral : public BleCentral {
 public:
  // Seconds a connect may take until BlueZ has resolved the services.
  static constexpr double kConnectTimeout = 30.0;

  // A central on the bus at `busAddress` (empty: the system bus, which honours
  // DBUS_SYSTEM_BUS_ADDRESS). Null, with the reason, when the bus cannot be reached
  // or offers no BlueZ (neither owned nor activatable).
  static std::unique_ptr<BlueZCentral> open(BleCentralDelegate* delegate, const std::string& busAddress,
                                            std::string* unavailable);
  ~BlueZCentral() override;

  BleCentralState state() const override { return state_; }
  std::vector<BlePeripheralRef> retrieveConnectedPeripheralsWithServices(
      const std::vector<std::string>& serviceUuids) override;
  void connectPeripheral(const BlePeripheralRef& peripheral) override;
  void cancelPeripheralConnection(const BlePeripheralRef& peripheral) override;
  void scanForPeripheralsWithServices(const std::vector<std::string>& serviceUuids) override;
  void stopScan() override;

  // Tests: `done` runs on the main queue after everything BlueZ sent before now.
  void syncForTesting(std::function<void()> done);
  // Tests: moves whenever a call goes out or news comes in.
  uint64_t activityForTesting() const { return activity_; }

  // Fuzzing: a central on no bus, fed BlueZ's tree on the main thread as the bus
  // thread posts it (a new tree, interfaces added or removed, properties changed).
  using Interfaces = std::map<std::string, BusProps>;
  static std::unique_ptr<BlueZCentral> withoutBusForTesting(BleCentralDelegate* delegate);
  void newTreeForTesting() { replaceTree({}); }
  void addInterfacesForTesting(const std::string& path, const Interfaces& interfaces) {
    addInterfaces(path, interfaces);
    afterChange();
  }
  void removeInterfacesForTesting(const std::string& path, const std::vector<std::string>& names) {
    removeInterfaces(path, names);
  }
  void changePropertiesForTesting(const std::string& path, const std::string& interface, const BusProps& props) {
    changeProperties(path, interface, props);
    afterChange();
  }

 private:
  friend class BlueZPeripheral;
  struct AdapterInfo {
    bool powered = false;
  };
  struct DeviceInfo {
    std::string address, name, alias, adapter;
    bool connected = false, servicesResolved = false;
    std::vector<std::string> uuids;  // platform texts
    std::optional<int64_t> rssi;
  };
  struct ServiceInfo {
    std::string uuid, device;
  };
  struct CharInfo {
    std::string uuid, service;
    uint8_t properties = 0;
  };
  struct Object {
    std::string path;
    Interfaces interfaces;
  };
  using ReplyHandler = std::function<void(sdbus::MethodReply* reply, const std::optional<Error>& error)>;

  BlueZCentral(BleCentralDelegate* delegate);
  bool start(const std::string& busAddress, std::string* unavailable);

  // Bus thread.
  void watch(sdbus::IConnection& c);
  void fetchTree();
  sdbus::IProxy& proxyFor(const std::string& path);
  void postMain(std::function<void(BlueZCentral&)> task);
  // Main thread: a call on BlueZ's object at `path`; `onReply` runs on the bus thread.
  void call(const std::string& path, const std::string& interface, const std::string& method,
            std::function<void(sdbus::MethodCall&)> args, ReplyHandler onReply);
  // Main thread: as call(), with the answer posted to the main queue.
  void callThenMain(const std::string& path, const std::string& interface, const std::string& method,
                    std::function<void(sdbus::MethodCall&)> args,
                    std::function<void(BlueZCentral&, const std::optional<Error>&)> then);

  // Main thread: the tree.
  void replaceTree(std::vector<Object> objects);
  void addInterfaces(const std::string& path, const Interfaces& interfaces);
  void removeInterfaces(const std::string& path, const std::vector<std::string>& names);
  void changeProperties(const std::string& path, const std::string& interface, const BusProps& props);
  void blueZGone();
  // Every link is lost with `why` and the tree is emptied.
  void dropTree(const Error& why);
  void afterChange();
  void linkLost(const BlueZPeripheralRef& p, const std::optional<Error>& error);
  void becomeConnected(const BlueZPeripheralRef& p);
  BlueZPeripheralRef peripheralAt(const std::string& devicePath);
  std::string adapterPath() const;
  const DeviceInfo* device(const std::string& path) const;
  bool offers(const std::string& devicePath, const DeviceInfo& d, const std::set<std::string>& uuids) const;
  void postDelegate(std::function<void(BleCentralDelegate&, BlueZCentral&)> call);

  BleCentralDelegate* delegate_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  DBusThread bus_{"bluez-dbus"};
  std::atomic<uint64_t> activity_{0};

  // Bus thread only.
  std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies_;
  std::vector<sdbus::Slot> matches_;
  std::string busOwner_;  // unique name of org.bluez
  sdbus::IConnection* connectionForProxies_ = nullptr;

  // Main thread only.
  BleCentralState state_ = BleCentralState::unknown;
  bool stateReported_ = false;
  bool treeKnown_ = false;
  bool blueZSeen_ = false;
  bool blueZPresent_ = false;
  std::map<std::string, AdapterInfo> adapters_;
  std::map<std::string, DeviceInfo> devices_;
  std::map<std::string, ServiceInfo> services_;
  std::map<std::string, CharInfo> chars_;
  std::map<std::string, BlueZPeripheralRef> peripherals_;  // by device path
  bool scanning_ = false;
  std::set<std::string> scanFilter_;  // platform texts; empty: any
  std::set<std::string> reported_;    // device paths reported in this scan
};

}  // namespace platform

// The simulated Bluetooth LE backend: peripherals in one in-process "air" that the
// central finds when they are connected to the system. Tests and the simulated mouse
// play the peripheral's side: they answer writes and send notifications. Every
// callback is posted to the main queue, optionally after a delay on the run loop's
// clock.
#pragma once

#include <map>
#include <mutex>

#include "platform/ble/ble_central.h"
#include "platform/runloop.h"

namespace platform {

class SimBleCentral;

class SimBlePeripheral : public BlePeripheral, public std::enable_shared_from_this<SimBlePeripheral> {
 public:
  struct CharacteristicSpec {
    std::string uuid;
    uint8_t properties;
  };
  struct ServiceSpec {
    std::string uuid;
    std::vector<CharacteristicSpec> characteristics;
  };
  struct Write {
    std::string characteristic;
    std::vector<uint8_t> bytes;
    bool withResponse;
  };
  using WriteHandler = std::function<void(const std::string& characteristic, std::vector<uint8_t> bytes)>;

  SimBlePeripheral(std::string name, std::vector<ServiceSpec> services);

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

  // Peripheral side.
  void setWriteHandler(WriteHandler handler) { writeHandler_ = std::move(handler); }
  // Sends a notification of the characteristic when the host subscribed to it.
  void notify(const std::string& characteristic, std::vector<uint8_t> bytes);
  // The value a read of the characteristic answers.
  void setReadValue(const std::string& characteristic, std::vector<uint8_t> bytes);
  void setConnectedToSystem(bool on) { connectedToSystem_ = on; }
  bool connectedToSystem() const { return connectedToSystem_; }
  // Seconds between a connect request and its answer.
  void setConnectDelay(double seconds) { connectDelay_ = seconds; }
  void setFailServiceDiscovery(bool on) { failServiceDiscovery_ = on; }
  bool isConnected() const { return state_ == LinkState::connected; }
  bool isConnecting() const { return state_ == LinkState::connecting; }
  int connectRequests() const { return connectRequests_; }
  const std::vector<Write>& writes() const { return writes_; }
  void clearWrites() { writes_.clear(); }
  bool isSubscribed(const std::string& characteristic) const;
  const std::vector<ServiceSpec>& serviceSpecs() const { return specs_; }

 private:
  friend class SimBleCentral;
  friend class SimBleAir;
  enum class LinkState { disconnected, connecting, connected };
  BleCharacteristicRef find(const std::string& uuid) const;
  void post(double delay, std::function<void(BlePeripheralDelegate&)> call);

  std::string identifier_;
  std::string name_;
  std::vector<ServiceSpec> specs_;
  std::vector<BleServiceRef> discovered_;
  BlePeripheralDelegate* delegate_ = nullptr;
  WriteHandler writeHandler_;
  std::map<std::string, std::vector<uint8_t>> readValues_;
  std::vector<Write> writes_;
  bool connectedToSystem_ = true;
  bool failServiceDiscovery_ = false;
  double connectDelay_ = 0;
  LinkState state_ = LinkState::disconnected;
  int connectRequests_ = 0;
  uint64_t epoch_ = 0;  // moves on each disconnect so stale posts are dropped
};
using SimBlePeripheralRef = std::shared_ptr<SimBlePeripheral>;

// The air: where simulated peripherals live and which state centrals report.
class SimBleAir {
 public:
  static SimBleAir& shared();
  // Makes BleCentral::create() answer simulated centrals.
  void install();
  void add(const SimBlePeripheralRef& peripheral);
  void remove(const SimBlePeripheralRef& peripheral);  // disconnects it first
  // The peripheral drops the link (out of range, switched off).
  void disconnect(const SimBlePeripheralRef& peripheral);
  void setState(BleCentralState state);
  BleCentralState state() const { return state_; }
  std::vector<SimBlePeripheralRef> peripherals() const { return peripherals_; }
  void reset();

 private:
  friend class SimBleCentral;
  SimBleAir() = default;
  std::vector<SimBlePeripheralRef> peripherals_;
  std::vector<SimBleCentral*> centrals_;
  BleCentralState state_ = BleCentralState::poweredOn;
};

class SimBleCentral : public BleCentral {
 public:
  explicit SimBleCentral(BleCentralDelegate* delegate);
  ~SimBleCentral() override;
  BleCentralState state() const override { return SimBleAir::shared().state(); }
  std::vector<BlePeripheralRef> retrieveConnectedPeripheralsWithServices(
      const std::vector<std::string>& serviceUuids) override;
  void connectPeripheral(const BlePeripheralRef& peripheral) override;
  void cancelPeripheralConnection(const BlePeripheralRef& peripheral) override;
  // Reports, once per scan, every peripheral in the air not connected to the system
  // that offers a service of the list (any service when the list is empty).
  void scanForPeripheralsWithServices(const std::vector<std::string>& serviceUuids) override;
  void stopScan() override { scanning_ = false; }

  void postState();
  void peripheralDropped(const SimBlePeripheralRef& p);

 private:
  BleCentralDelegate* delegate_;
  std::shared_ptr<bool> alive_;
  bool scanning_ = false;
};

}  // namespace platform

// Bluetooth LE central: state, peripherals connected to the system by service,
// connect, service and characteristic discovery, notify, read, write with and without
// response. Every delegate callback is delivered on the main queue.
//
// UUID texts are in the platform's form: upper case, four digits for a UUID on the
// Bluetooth base ("0000fff0-0000-1000-8000-00805f9b34fb" is "FFF0"), the full form
// otherwise. Backends: BlueZ over D-Bus (bluez_ble.h) and simulated (sim_ble.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform {

std::string bleUuidText(std::string_view uuid);

enum class BleCentralState : int { unknown = 0, resetting = 1, unsupported = 2, unauthorized = 3, poweredOff = 4, poweredOn = 5 };

enum BleProperty : uint8_t {
  kBlePropertyRead = 0x02,
  kBlePropertyWriteWithoutResponse = 0x04,
  kBlePropertyWrite = 0x08,
  kBlePropertyNotify = 0x10,
};

class BleService;

class BleCharacteristic {
 public:
  BleCharacteristic(std::string uuid, uint8_t properties) : uuid_(bleUuidText(uuid)), properties_(properties) {}
  const std::string& uuid() const { return uuid_; }
  uint8_t properties() const { return properties_; }
  const std::vector<uint8_t>& value() const { return value_; }
  bool isNotifying() const { return notifying_; }
  // Backend side.
  void setValue(std::vector<uint8_t> v) { value_ = std::move(v); }
  void setNotifying(bool on) { notifying_ = on; }

 private:
  std::string uuid_;
  uint8_t properties_;
  std::vector<uint8_t> value_;
  bool notifying_ = false;
};
using BleCharacteristicRef = std::shared_ptr<BleCharacteristic>;

class BleService {
 public:
  explicit BleService(std::string uuid) : uuid_(bleUuidText(uuid)) {}
  const std::string& uuid() const { return uuid_; }
  // Known after characteristic discovery.
  const std::vector<BleCharacteristicRef>& characteristics() const { return characteristics_; }
  void setCharacteristics(std::vector<BleCharacteristicRef> c) { characteristics_ = std::move(c); }

 private:
  std::string uuid_;
  std::vector<BleCharacteristicRef> characteristics_;
};
using BleServiceRef = std::shared_ptr<BleService>;

class BlePeripheral;
using BlePeripheralRef = std::shared_ptr<BlePeripheral>;

class BlePeripheralDelegate {
 public:
  virtual ~BlePeripheralDelegate() = default;
  virtual void peripheralDidDiscoverServices(const BlePeripheralRef& p, const std::optional<Error>& error) {}
  virtual void peripheralDidDiscoverCharacteristicsForService(const BlePeripheralRef& p, const BleServiceRef& s,
                                                              const std::optional<Error>& error) {}
  virtual void peripheralDidUpdateNotificationStateForCharacteristic(const BlePeripheralRef& p,
                                                                     const BleCharacteristicRef& c,
                                                                     const std::optional<Error>& error) {}
  // The characteristic's value() holds the received bytes.
  virtual void peripheralDidUpdateValueForCharacteristic(const BlePeripheralRef& p, const BleCharacteristicRef& c,
                                                         std::vector<uint8_t> value,
                                                         const std::optional<Error>& error) {}
  virtual void peripheralDidWriteValueForCharacteristic(const BlePeripheralRef& p, const BleCharacteristicRef& c,
                                                        const std::optional<Error>& error) {}
};

class BlePeripheral {
 public:
  virtual ~BlePeripheral() = default;
  virtual std::string identifier() const = 0;
  virtual std::string name() const = 0;
  // Known after service discovery.
  virtual std::vector<BleServiceRef> services() const = 0;
  // The delegate must outlive the peripheral's pending callbacks (the links are
  // never destroyed).
  virtual void setDelegate(BlePeripheralDelegate* delegate) = 0;
  virtual void discoverServices() = 0;
  virtual void discoverCharacteristics(const BleServiceRef& service) = 0;
  virtual void setNotifyValue(bool on, const BleCharacteristicRef& characteristic) = 0;
  virtual void readValue(const BleCharacteristicRef& characteristic) = 0;
  virtual void writeValue(std::span<const uint8_t> bytes, const BleCharacteristicRef& characteristic,
                          bool withResponse) = 0;
};

class BleCentral;

class BleCentralDelegate {
 public:
  virtual ~BleCentralDelegate() = default;
  virtual void centralManagerDidUpdateState(BleCentral& central) = 0;
  virtual void centralDidConnectPeripheral(BleCentral& central, const BlePeripheralRef& p) {}
  virtual void centralDidFailToConnectPeripheral(BleCentral& central, const BlePeripheralRef& p,
                                                 const std::optional<Error>& error) {}
  virtual void centralDidDisconnectPeripheral(BleCentral& central, const BlePeripheralRef& p,
                                              const std::optional<Error>& error) {}
  virtual void centralDidDiscoverPeripheral(BleCentral& central, const BlePeripheralRef& p, int rssi) {}
};

class BleCentral {
 public:
  using Factory = std::function<std::unique_ptr<BleCentral>(BleCentralDelegate* delegate)>;
  virtual ~BleCentral() = default;

  virtual BleCentralState state() const = 0;
  virtual std::vector<BlePeripheralRef> retrieveConnectedPeripheralsWithServices(
      const std::vector<std::string>& serviceUuids) = 0;
  virtual void connectPeripheral(const BlePeripheralRef& peripheral) = 0;
  virtual void cancelPeripheralConnection(const BlePeripheralRef& peripheral) = 0;
  virtual void scanForPeripheralsWithServices(const std::vector<std::string>& serviceUuids) = 0;
  virtual void stopScan() = 0;

  // The central reports its first state on the main queue after creation. The
  // default backend is BlueZ on the system bus; null, with the reason in
  // `unavailable`, when the system bus offers no BlueZ.
  static std::unique_ptr<BleCentral> create(BleCentralDelegate* delegate, std::string* unavailable = nullptr);
  static void setFactory(Factory factory);  // empty restores the default backend
};

}  // namespace platform

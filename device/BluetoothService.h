// The Bluetooth LE link: polls every second for peripherals already connected to
// the system that offer a configured service, connects, discovers, subscribes, picks
// the write characteristic, asks for the mouse-information report 0.5 s after link
// up, and drops the device record when the mouse disconnects. Main thread only.
// Without a Bluetooth LE backend (no BlueZ on the system bus) it logs that once and
// stays idle.
//
// State is per peripheral: a disconnect of a peripheral other than the kept one
// leaves the mouse alone, and everything found on the kept one is reset when it
// disconnects.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ble/ble_central.h"
#include "platform/runloop.h"

class BluetoothService : public platform::BleCentralDelegate, public platform::BlePeripheralDelegate {
 public:
  static constexpr const char* kOtaWriteUuid = "02F00000-0000-0000-0000-00000000FF01";
  static constexpr const char* kOtaReadUuid = "02F00000-0000-0000-0000-00000000FF02";

  static BluetoothService& sharedManager();

  void sendData(std::span<const uint8_t> frame);
  void TestMethodWithState(bool on);
  void waitingForConnectMouse();
  void retrievePeripheralWithUUIDString();
  void peripheralHasbeenConnected();
  void peripheralHasbeenDisconnected();
  void startScan();
  void stopScan();
  // Stops scanning and connects the peripheral, which becomes the one the link keeps.
  void connectBluetoothDevice(const platform::BlePeripheralRef& peripheral);
  void cancelPeripheralConnection();

  // Fields other parts read.
  platform::BlePeripheralRef discoveredPeripheral() const { return discoveredPeripheral_; }
  platform::BleCharacteristicRef writeCharacteristic() const { return writeCharacteristic_; }
  platform::BleCharacteristicRef OTAWriteCharacteristic() const { return OTAWriteCharacteristic_; }
  platform::BleCharacteristicRef OTAReadCharacteristic() const { return OTAReadCharacteristic_; }
  bool connected() const { return connected_; }
  bool isNewAgreement() const { return isNewAgreement_; }
  bool isOTAWorking() const { return isOTAWorking_; }
  const std::string& uuid() const { return uuid_; }
  const std::string& BLEName() const { return BLEName_; }
  const std::string& bleWorkState() const { return bleWorkState_; }
  bool isPolling() const { return static_cast<bool>(waitForConnectTimer_); }
  platform::BleCentral* centralMgr() const { return centralMgr_.get(); }

  std::function<void(const std::string&)> bleStateBlock;
  std::function<void(int32_t)> deviceStateBlock;

  // Central callbacks.
  void centralManagerDidUpdateState(platform::BleCentral& central) override;
  void centralDidConnectPeripheral(platform::BleCentral& central, const platform::BlePeripheralRef& p) override;
  void centralDidFailToConnectPeripheral(platform::BleCentral& central, const platform::BlePeripheralRef& p,
                                         const std::optional<platform::Error>& error) override;
  void centralDidDisconnectPeripheral(platform::BleCentral& central, const platform::BlePeripheralRef& p,
                                      const std::optional<platform::Error>& error) override;
  void centralDidDiscoverPeripheral(platform::BleCentral& central, const platform::BlePeripheralRef& p,
                                    int rssi) override;
  // Peripheral callbacks.
  void peripheralDidDiscoverServices(const platform::BlePeripheralRef& p,
                                     const std::optional<platform::Error>& error) override;
  void peripheralDidDiscoverCharacteristicsForService(const platform::BlePeripheralRef& p,
                                                      const platform::BleServiceRef& s,
                                                      const std::optional<platform::Error>& error) override;
  void peripheralDidUpdateNotificationStateForCharacteristic(const platform::BlePeripheralRef& p,
                                                             const platform::BleCharacteristicRef& c,
                                                             const std::optional<platform::Error>& error) override;
  void peripheralDidUpdateValueForCharacteristic(const platform::BlePeripheralRef& p,
                                                 const platform::BleCharacteristicRef& c, std::vector<uint8_t> value,
                                                 const std::optional<platform::Error>& error) override;
  void peripheralDidWriteValueForCharacteristic(const platform::BlePeripheralRef& p,
                                                const platform::BleCharacteristicRef& c,
                                                const std::optional<platform::Error>& error) override;

  // Drops the central and all state; the next sharedManager() call creates the link
  // again on the current backend.
  static void resetForTesting();

 private:
  BluetoothService();
  void resetPeripheralState();
  bool isKept(const platform::BlePeripheralRef& p) const { return p && p == discoveredPeripheral_; }

  std::unique_ptr<platform::BleCentral> centralMgr_;
  platform::BlePeripheralRef discoveredPeripheral_;
  platform::BleCharacteristicRef writeCharacteristic_;
  platform::BleCharacteristicRef OTAWriteCharacteristic_;
  platform::BleCharacteristicRef OTAReadCharacteristic_;
  bool connected_ = false;
  bool isNewAgreement_ = false;
  bool isOTAWorking_ = false;
  std::string uuid_;
  std::string BLEName_;
  std::string bleWorkState_;
  platform::Token waitForConnectTimer_;
  platform::Token powerOnTimer_;
  // Peripherals asked to connect whose answer has not come yet.
  std::set<std::string> connecting_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Entry of every Bluetooth LE value: to the firmware route while one is set, else to
// the packet demultiplexer. Main thread only.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

class BluetoothManager {
 public:
  using EventCallBack = std::function<void(const std::string& hex, const std::vector<uint8_t>& value)>;

  static BluetoothManager& sharedBluetoothManager();

  void receivedMessage(std::span<const uint8_t> value);
  // A value of a named characteristic: while the route is limited to one
  // characteristic, values of the others go on to the demultiplexer.
  void receivedMessage(std::span<const uint8_t> value, const std::string& characteristicUuid);
  void bleEventCallBack(EventCallBack route, std::string onlyCharacteristic = {}) {
    eventCallBack = std::move(route);
    routeCharacteristic = eventCallBack ? std::move(onlyCharacteristic) : std::string();
  }
  EventCallBack eventCallBack;
  std::string routeCharacteristic;

  void resetForTesting() { bleEventCallBack(nullptr); }

 private:
  BluetoothManager() = default;
};

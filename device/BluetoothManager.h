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
  void bleEventCallBack(EventCallBack route) { eventCallBack = std::move(route); }
  EventCallBack eventCallBack;

  void resetForTesting() { eventCallBack = nullptr; }

 private:
  BluetoothManager() = default;
};

#include "device/BluetoothManager.h"

#include "device/ConnectionDataManager.h"
#include "device/DataExt.h"

BluetoothManager& BluetoothManager::sharedBluetoothManager() {
  static BluetoothManager* shared = new BluetoothManager();
  return *shared;
}

void BluetoothManager::receivedMessage(std::span<const uint8_t> value) {
  std::string hex = DataExt::hexText(value);
  if (eventCallBack) {
    eventCallBack(hex, {value.begin(), value.end()});
    return;
  }
  ConnectionDataManager::sharedConnectionDataManager().beginProcessingTheConnectionData(value, true);
}

void BluetoothManager::receivedMessage(std::span<const uint8_t> value, const std::string& characteristicUuid) {
  if (eventCallBack && !routeCharacteristic.empty() && characteristicUuid != routeCharacteristic) {
    ConnectionDataManager::sharedConnectionDataManager().beginProcessingTheConnectionData(value, true);
    return;
  }
  receivedMessage(value);
}

#include "device/OTATransport.h"

#include "device/BluetoothService.h"
#include "device/UsbManager.h"
#include "platform/log.h"

bool OTAUsbTransport::isConnected() const { return UsbManager::sharedUsbManager().otaDeviceRef() != nullptr; }

bool OTAUsbTransport::writeCommand(std::span<const uint8_t> bytes) {
  return UsbManager::sharedUsbManager().otaUpdateWith(bytes);
}

bool OTABleTransport::isConnected() const {
  auto& link = BluetoothService::sharedManager();
  return peripheral_ && link.connected() && link.discoveredPeripheral() == peripheral_;
}

bool OTABleTransport::writeCommand(std::span<const uint8_t> bytes) {
  if (!peripheral_ || !writeCharacteristic_) return false;
  const uint8_t properties = writeCharacteristic_->properties();
  if (properties & platform::kBlePropertyWrite) {
    peripheral_->writeValue(bytes, writeCharacteristic_, true);
  } else if (properties & platform::kBlePropertyWriteWithoutResponse) {
    peripheral_->writeValue(bytes, writeCharacteristic_, false);
  } else {
    WL_LOG("该字段不可写！");
    return false;
  }
  return true;
}

// The firmware update engine's view of one link to the mouse: the Bluetooth LE
// firmware write characteristic or the USB firmware interface.
#pragma once

#include <cstdint>
#include <span>

class OTATransport {
 public:
  virtual ~OTATransport() = default;
  // False once the link to the mouse is gone.
  virtual bool isConnected() const = 0;
  // Sends one command as one unit (one write, one output report); false when it
  // did not go out. Called on the main thread; answers never arrive inside it.
  virtual bool writeCommand(std::span<const uint8_t> bytes) = 0;
};

#include <memory>

#include "platform/ble/ble_central.h"

// The USB link's firmware interface: one 64-byte output report per command.
class OTAUsbTransport : public OTATransport {
 public:
  bool isConnected() const override;
  bool writeCommand(std::span<const uint8_t> bytes) override;
};

// The Bluetooth LE firmware write characteristic of the kept peripheral: written
// with response when it allows that, else without; a characteristic that allows
// neither takes nothing.
class OTABleTransport : public OTATransport {
 public:
  OTABleTransport(platform::BlePeripheralRef peripheral, platform::BleCharacteristicRef writeCharacteristic)
      : peripheral_(std::move(peripheral)), writeCharacteristic_(std::move(writeCharacteristic)) {}
  bool isConnected() const override;
  bool writeCommand(std::span<const uint8_t> bytes) override;

 private:
  platform::BlePeripheralRef peripheral_;
  platform::BleCharacteristicRef writeCharacteristic_;
};

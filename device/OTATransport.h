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

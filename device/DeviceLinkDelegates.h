// What the device link calls in the parts built above it: the button-event
// dispatcher and the DPI presets. Whoever owns them sets them at start-up; tests
// set recording fakes.
#pragma once

#include <cstdint>

class PressEventHandling {
 public:
  virtual ~PressEventHandling() = default;
  // Transport of the code about to be handled: yes = Bluetooth LE.
  virtual void setIsBluetooth(bool isBluetooth) = 0;
  virtual void pressEventHandle(int32_t code) = 0;
  // A link went away (yes = Bluetooth LE): a key held over it will send no release.
  virtual void linkDropped(bool bluetooth) {}
};

class DpiPresetHandling {
 public:
  virtual ~DpiPresetHandling() = default;
  // Selects the presets of the sensor type the mouse reported.
  virtual void setMouseDpiArrayWithType(int64_t type) = 0;
};

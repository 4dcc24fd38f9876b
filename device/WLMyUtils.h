#pragma once

#include <cstdint>

class WLMyUtils {
 public:
  // The connection mode from the two links' connected flags (3 both, 2 Bluetooth
  // LE, 1 USB, 0 none), stored in the current device record.
  static int64_t getsTheConnectionModeOfTheCurrentDevice();
};

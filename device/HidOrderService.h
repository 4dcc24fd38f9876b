// Command frames for the USB link. The link copies each into an 8-byte output
// report (zero-filled) with report identifier 0x0A.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/hid/hid_manager.h"

class HidOrderService {
 public:
  // The device-information request for the command interface; the Vintaro line's
  // mouse has a form of its own.
  static std::vector<uint8_t> initDeviceInfo(const platform::HidDeviceRef& device);
  static std::vector<uint8_t> getDpiNumOrder(int64_t dpi);
  // Paste (HID keyboard modifier m: WLHidHelper::kPasteModifier), by the record's device family.
  static std::vector<uint8_t> getCmdAndVOrder(int32_t modifier);
  static std::vector<uint8_t> getEnterOrder();
  static std::vector<uint8_t> getDelOrder();
  static std::vector<uint8_t> getSetURLState(int32_t state);
  static std::vector<uint8_t> hidRequestWriteLedOpen(bool on);
};

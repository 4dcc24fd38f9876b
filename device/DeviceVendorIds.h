// USB vendor identifiers the links compare with. They are settings, not code:
//   "usb.receiverVendorId"  the maker's USB receiver (with product 0xCA10)
//   "usb.firmwareVendorId"  the firmware interface of the receiver
//   "usb.vintaroVendorId"   the Vintaro line's USB mouse (with product 0x0066)
// Each is a number or a hex text ("0x1a2b"). Absent when missing or malformed.
#pragma once

#include <cstdint>
#include <optional>

namespace DeviceVendorIds {

constexpr uint16_t kReceiverProductId = 0xCA10;
constexpr uint16_t kVintaroProductId = 0x0066;

std::optional<uint16_t> receiverVendorId();
std::optional<uint16_t> firmwareVendorId();
std::optional<uint16_t> vintaroVendorId();

// Logs each missing key once (the value itself is never logged).
void logMissing();

}  // namespace DeviceVendorIds

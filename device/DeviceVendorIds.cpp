#include "device/DeviceVendorIds.h"

#include "config/DeviceIdentificationList.h"
#include "platform/settings.h"

namespace DeviceVendorIds {

namespace {

std::optional<uint16_t> read(const char* key) {
  platform::json v = platform::Settings::shared().value(key);
  if (v.is_number_integer()) {
    auto n = platform::asInt64(v);
    if (n && *n >= 0 && *n <= 0xFFFF) return static_cast<uint16_t>(*n);
    return std::nullopt;
  }
  if (v.is_string()) return DeviceIdentificationList::hexIdentifier(platform::json{{"id", v}}, "id");
  return std::nullopt;
}

}  // namespace

std::optional<uint16_t> receiverVendorId() { return read("usb.receiverVendorId"); }
std::optional<uint16_t> firmwareVendorId() { return read("usb.firmwareVendorId"); }
std::optional<uint16_t> vintaroVendorId() { return read("usb.vintaroVendorId"); }

void logMissing() {
  for (const char* key : {"usb.receiverVendorId", "usb.firmwareVendorId", "usb.vintaroVendorId"}) {
    if (!read(key)) platform::Settings::shared().require(key);
  }
}

}  // namespace DeviceVendorIds

#include "device/DeviceVendorIds.h"

#include "platform/numbers.h"
#include "platform/settings.h"

namespace DeviceVendorIds {

namespace {

std::optional<uint16_t> parse(const platform::json& v) {
  if (v.is_number_integer()) {
    auto n = platform::asInt64(v);
    if (n && *n >= 0 && *n <= 0xFFFF) return static_cast<uint16_t>(*n);
    return std::nullopt;
  }
  if (v.is_string()) {
    // The whole text is hexadecimal, with or without "0x".
    std::string_view s = v.get_ref<const std::string&>();
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
    auto n = platform::checkedInt64(s, 16);
    if (n && *n >= 0 && *n <= 0xFFFF) return static_cast<uint16_t>(*n);
  }
  return std::nullopt;
}

// A value that is present but no identifier is logged once, by its kind.
std::optional<uint16_t> read(const char* key) {
  platform::json v = platform::Settings::shared().value(key);
  if (v.is_null()) return std::nullopt;
  auto id = parse(v);
  if (!id)
    platform::Settings::shared().reportBadValue(key, "a USB vendor identifier (0 to 0xFFFF, number or hex text)",
                                                "no device of that vendor is matched");
  return id;
}

}  // namespace

std::optional<uint16_t> receiverVendorId() { return read("usb.receiverVendorId"); }
std::optional<uint16_t> firmwareVendorId() { return read("usb.firmwareVendorId"); }
std::optional<uint16_t> vintaroVendorId() { return read("usb.vintaroVendorId"); }

void logMissing() {
  for (const char* key : {"usb.receiverVendorId", "usb.firmwareVendorId", "usb.vintaroVendorId"}) {
    if (platform::Settings::shared().value(key).is_null()) platform::Settings::shared().require(key);
    else read(key);
  }
}

}  // namespace DeviceVendorIds

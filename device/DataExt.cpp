#include "device/DataExt.h"

namespace DataExt {

std::string hexText(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

std::string getSN(std::span<const uint8_t> bytes) {
  if (bytes.size() < 6) return {};
  std::string hex = hexText(bytes.first(6));
  hex.replace(2, 2, "00");
  return "orva" + hex;
}

}  // namespace DataExt

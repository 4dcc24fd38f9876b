// Functions over byte data.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace DataExt {

// The serial text of the six serial bytes of a mouse-information report: "orva", the
// digits of byte 0, "00" (byte 1 is not part of the serial), the digits of bytes 2-5.
// Fewer than six bytes give the empty text.
std::string getSN(std::span<const uint8_t> bytes);

// Every byte as two lower-case hex digits, no separators.
std::string hexText(std::span<const uint8_t> bytes);

}  // namespace DataExt

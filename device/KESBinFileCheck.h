// The 32-bit checksum of a firmware image that the reboot command carries and the
// mouse compares with what it received. It is not the zlib CRC-32 although it uses
// its table: the first 256 bytes are skipped, the register is a signed value
// divided (not shifted) by 256, and there is no final inversion.
#pragma once

#include <cstdint>
#include <span>

class KESBinFileCheck {
 public:
  static int32_t crc32ForBinFile(std::span<const uint8_t> image);
  // Entry i of the reflected CRC-32 table (polynomial 0xEDB88320).
  static uint32_t tableEntry(uint8_t index);
};

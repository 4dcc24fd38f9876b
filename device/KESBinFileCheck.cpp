#include "device/KESBinFileCheck.h"

#include <array>

#include "device/KESConvert.h"
#include "platform/log.h"

namespace {

constexpr std::array<uint32_t, 256> makeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = makeTable();
constexpr size_t kSkippedHeader = 256;

}  // namespace

uint32_t KESBinFileCheck::tableEntry(uint8_t index) { return kTable[index]; }

int32_t KESBinFileCheck::crc32ForBinFile(std::span<const uint8_t> image) {
  int32_t crc = 0;
  for (size_t i = kSkippedHeader; i < image.size(); ++i) {
    const int32_t t = crc / 256;  // truncates toward zero, as the mouse computes it
    const uint32_t shifted = static_cast<uint32_t>(crc) << 8;
    crc = static_cast<int32_t>(shifted ^ kTable[static_cast<uint32_t>(t ^ image[i]) & 0xFF]);
  }
  const uint32_t u = static_cast<uint32_t>(crc);
  const uint8_t le[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                         static_cast<uint8_t>(u >> 24)};
  WL_LOG("===== CRC code = <%s>====", KESConvert::noPrexHexStrFromData(le).c_str());
  return crc;
}

// Fuzzes the legacy Bluetooth LE parser (BluetoothManager::bleEventWithString),
// the firmware checksum and the hexadecimal conversions the firmware commands and
// answers go through. Byte 0 picks the parser; the rest is its input.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/WLUserInfoData.h"
#include "device/BluetoothManager.h"
#include "device/KESBinFileCheck.h"
#include "device/KESConvert.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

void setUp() {
  fuzzenv::setUpHome();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setUp(), true);
  (void)ready;
  if (size == 0) return 0;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  const std::string text(bytes.begin(), bytes.end());
  switch (data[0] % 3) {
    case 0: {
      auto& parser = BluetoothManager::sharedBluetoothManager();
      if (data[0] & 0x80) WLUserInfoData::sharedWLUserInfoData().setMouseInfoItem(nullptr);
      parser.bleEventWithString(KESConvert::noPrexHexStrFromData(bytes), bytes);
      BluetoothManager::stringToByte(text);
      platform::RunLoop::main().resetForTesting();
      break;
    }
    case 1:
      KESBinFileCheck::crc32ForBinFile(bytes);
      KESConvert::littleEndianDataFrom(bytes);
      if (bytes.size() >= 2) KESConvert::littleEndianDataFrom(bytes, bytes[0], bytes[1] % 8);
      KESConvert::decimalFromData(bytes);
      break;
    default:
      KESConvert::convertHexEndianToEndian(text);
      KESConvert::prexHexStrToData(text);
      KESConvert::noPrexHexStrToData(text);
      KESConvert::decimalFromHexStr(text);
      KESConvert::addString("0", static_cast<int64_t>(bytes.size() % 16), text);
      break;
  }
  return 0;
}

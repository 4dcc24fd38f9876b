// Firmware checksum and the hexadecimal conversions the commands are built from.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "device/KESBinFileCheck.h"
#include "device/KESConvert.h"
#include "tests/support/test_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes hex(const char* text) { return KESConvert::noPrexHexStrToData(text); }

// 256 bytes that never count, then the tail.
Bytes image(const Bytes& tail) {
  Bytes out(256 + tail.size());
  std::iota(out.begin(), out.begin() + 256, uint8_t{7});
  std::copy(tail.begin(), tail.end(), out.begin() + 256);
  return out;
}

Bytes littleEndian(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

TEST(KESBinFileCheck, Table) {
  EXPECT_EQ(KESBinFileCheck::tableEntry(1), 0x77073096u);
  EXPECT_EQ(KESBinFileCheck::tableEntry(255), 0x2D02EF8Du);
}

TEST(KESBinFileCheck, Checksums) {
  struct Case {
    const char* name;
    Bytes image;
    const char* wantLittleEndian;
  };
  const Case kCases[] = {
      {"empty image", {}, "00 00 00 00"},
      {"header only: 256 bytes", image({}), "00 00 00 00"},
      {"shorter than the header", Bytes(100, 0xAB), "00 00 00 00"},
      // one byte behind the header: entry 1 of the table
      {"header + 01", image(hex("01")), "96 30 07 77"},
      // entry 2 is negative as a signed value: the division by 256 truncates toward
      // zero; an arithmetic shift would give ce 7d d4 34
      {"header + 02 00", image(hex("02 00")), "74 2c dd ad"},
      // differs from the zlib CRC-32 of "abc"
      {"header + 61 62 63", image(hex("61 62 63")), "9b 98 7d 13"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(littleEndian(KESBinFileCheck::crc32ForBinFile(c.image)), hex(c.wantLittleEndian));
  }
}

TEST(KESBinFileCheck, HeaderBytesNeverCount) {
  Bytes a = image(hex("61 62 63"));
  Bytes b = a;
  b[0] ^= 0xFF;
  b[255] ^= 0x55;
  EXPECT_EQ(KESBinFileCheck::crc32ForBinFile(a), KESBinFileCheck::crc32ForBinFile(b));
  b[256] ^= 0x01;
  EXPECT_NE(KESBinFileCheck::crc32ForBinFile(a), KESBinFileCheck::crc32ForBinFile(b));
}

TEST(KESBinFileCheck, LogsTheChecksumLeastSignificantFirst) {
  testenv::clearLog();
  KESBinFileCheck::crc32ForBinFile(image(hex("01")));
  EXPECT_TRUE(testenv::logContains("===== CRC code = <96300777>===="));
}

TEST(KESConvert, TextConversions) {
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  };
  const Case kCases[] = {
      {"reverse prefixed", KESConvert::convertHexEndianToEndian("0x0400"), "0004"},
      {"reverse 0x003d", KESConvert::convertHexEndianToEndian("0x003d"), "3d00"},
      {"reverse plain", KESConvert::convertHexEndianToEndian("00010000"), "00000100"},
      {"reverse upper prefix", KESConvert::convertHexEndianToEndian("0X0102"), "0201"},
      {"reverse empty", KESConvert::convertHexEndianToEndian(""), ""},
      {"decimal 0", KESConvert::noPrexHexStrFromDecimal(0), "00"},
      {"decimal 5", KESConvert::noPrexHexStrFromDecimal(5), "05"},
      {"decimal 55", KESConvert::noPrexHexStrFromDecimal(55), "37"},
      {"decimal 255", KESConvert::noPrexHexStrFromDecimal(255), "FF"},
      {"decimal 291", KESConvert::noPrexHexStrFromDecimal(291), "123"},
      {"decimal 4096", KESConvert::noPrexHexStrFromDecimal(4096), "1000"},
      {"decimal keeps nine digits", KESConvert::noPrexHexStrFromDecimal(0x123456789AB), "3456789AB"},
      {"fill to 8", KESConvert::addString("0", 8, "1000"), "00001000"},
      {"fill to 4", KESConvert::addString("0", 4, "37"), "0037"},
      {"longer kept", KESConvert::addString("0", 2, "123"), "123"},
      {"plain of bytes", KESConvert::noPrexHexStrFromData(hex("0a ff 00")), "0aff00"},
      {"plain of none", KESConvert::noPrexHexStrFromData({}), ""},
      {"prefixed of bytes", KESConvert::prexHexStrFromData(hex("0a ff")), "0x0aff"},
      {"prefixed of none", KESConvert::prexHexStrFromData({}), "0x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(KESConvert, PrefixedTextToBytes) {
  EXPECT_EQ(KESConvert::prexHexStrToData(std::string("0x01")), hex("01"));
  EXPECT_EQ(KESConvert::prexHexStrToData(std::string("0004")), hex("00 04"));
  EXPECT_EQ(KESConvert::prexHexStrToData(std::string("0xAbCd")), hex("ab cd"));
  EXPECT_EQ(KESConvert::prexHexStrToData(std::string("01")), std::nullopt);  // two characters
  EXPECT_EQ(KESConvert::prexHexStrToData(std::string("")), std::nullopt);
  EXPECT_EQ(KESConvert::prexHexStrToData(std::nullopt), std::nullopt);
  // bad texts give none rather than made-up bytes
  EXPECT_EQ(KESConvert::prexHexStrToData(std::string("0x123")), std::nullopt);
  EXPECT_EQ(KESConvert::prexHexStrToData(std::string("0xzz01")), std::nullopt);
}

TEST(KESConvert, PlainTextToBytes) {
  EXPECT_EQ(KESConvert::noPrexHexStrToData("0a ff"), (Bytes{0x0A, 0xFF}));
  EXPECT_EQ(KESConvert::noPrexHexStrToData("abc"), (Bytes{0xAB}));  // last single character ignored
  EXPECT_EQ(KESConvert::noPrexHexStrToData(""), Bytes{});
}

TEST(KESConvert, Numbers) {
  EXPECT_EQ(KESConvert::decimalFromHexStr(std::string("0x1F")), 31u);
  EXPECT_EQ(KESConvert::decimalFromHexStr(std::string("1f")), 31u);
  EXPECT_EQ(KESConvert::decimalFromHexStr(std::string("  0X10zz")), 16u);
  EXPECT_EQ(KESConvert::decimalFromHexStr(std::string("zz")), 0u);
  EXPECT_EQ(KESConvert::decimalFromHexStr(std::nullopt), std::nullopt);
  EXPECT_EQ(KESConvert::decimalFromHexStr(std::string("ffffffffffffffffff")), UINT64_MAX);
  EXPECT_EQ(KESConvert::decimalFromData(hex("01")), 1u);
  EXPECT_EQ(KESConvert::decimalFromData(hex("00 01 00 00")), 65536u);
  EXPECT_EQ(KESConvert::decimalFromData({}), 0u);
  EXPECT_EQ(KESConvert::dataForDecimal(4096), hex("10 00"));
  EXPECT_EQ(KESConvert::dataForDecimal(5), hex("05"));
  EXPECT_EQ(KESConvert::dataForDecimal(291), hex("01 23"));
}

TEST(KESConvert, LittleEndianGroups) {
  const Bytes six = hex("01 02 03 04 05 06");
  EXPECT_EQ(KESConvert::littleEndianDataFrom(six, 0, 4), hex("04 03 02 01"));
  EXPECT_EQ(KESConvert::littleEndianDataFrom(six, 0, 2), hex("02 01"));
  EXPECT_EQ(KESConvert::littleEndianDataFrom(six, 0, 1), hex("01"));
  EXPECT_EQ(KESConvert::littleEndianDataFrom(six, 0, 3), std::nullopt);
  EXPECT_EQ(KESConvert::littleEndianDataFrom(six, 4, 2), hex("06 05"));
  // outside the bytes
  EXPECT_EQ(KESConvert::littleEndianDataFrom(six, 4, 4), std::nullopt);
  EXPECT_EQ(KESConvert::littleEndianDataFrom(six, -1, 2), std::nullopt);
  EXPECT_EQ(KESConvert::littleEndianDataFrom(six, 7, 1), std::nullopt);
  // whole data: groups of four, the rest by the group rule
  EXPECT_EQ(KESConvert::littleEndianDataFrom(six), hex("04 03 02 01 06 05"));
  EXPECT_EQ(KESConvert::littleEndianDataFrom(hex("01 02 03 04 05 06 07")), hex("04 03 02 01"));
  EXPECT_EQ(KESConvert::littleEndianDataFrom(Bytes{}), Bytes{});
}

}  // namespace

// Conversions between bytes, hexadecimal text and numbers used to build the
// firmware commands and read the mouse's answers. Texts come in three forms:
// plain ("0aff00"), prefixed ("0x0aff00") and reversed (the byte pairs of a plain
// text in the opposite order, big-endian to little-endian and back). Every
// operation is a pure function; none throws on bad input.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class KESConvert {
 public:
  using Bytes = std::vector<uint8_t>;

  // Drops every "0x"/"0X", then gives the character pairs in reverse order
  // ("0x0400" -> "0004"). An odd last character is dropped.
  static std::string convertHexEndianToEndian(const std::string& text);

  // None for none, empty or at most two characters (length taken before the
  // prefix goes); otherwise the prefixes go and each pair gives a byte. A text of
  // odd length or with a non-hexadecimal pair gives none.
  static std::optional<Bytes> prexHexStrToData(const std::optional<std::string>& text);

  // Blanks removed; each whole pair from the left read as a hexadecimal number
  // (its leading hexadecimal digits, 0 with none) gives a byte; a last single
  // character is ignored.
  static Bytes noPrexHexStrToData(const std::string& text);

  // Upper-case digits without leading zeros, at least two ("05", "1000"); at most
  // the nine least significant digits. Negative values are read as their 64-bit
  // pattern.
  static std::string noPrexHexStrFromDecimal(int64_t value);

  // The filler repeated (length - text length) times before the text when it is
  // shorter than `length`; otherwise the text unchanged.
  static std::string addString(const std::string& filler, int64_t length, const std::string& text);

  // Two lower-case digits per byte.
  static std::string noPrexHexStrFromData(std::span<const uint8_t> bytes);
  // "0x" followed by the plain text.
  static std::string prexHexStrFromData(std::span<const uint8_t> bytes);

  // The unsigned value of the hexadecimal digits at the start of the text, after
  // leading blanks and an optional "0x"/"0X"; reading stops at the first other
  // character. None for none; 0 when no digit leads; saturates on overflow.
  static std::optional<uint64_t> decimalFromHexStr(const std::optional<std::string>& text);

  // The bytes as one unsigned number, most significant first (exact up to 8 bytes).
  static uint64_t decimalFromData(std::span<const uint8_t> bytes);

  // The bytes of the value's hexadecimal digits; an odd digit count is filled
  // with a leading zero (291 -> 01 23).
  static Bytes dataForDecimal(int64_t value);

  // The group of `length` bytes at `location`: 2 swapped, 4 reversed, 1 kept;
  // any other length, or a group outside the bytes, gives none.
  static std::optional<Bytes> littleEndianDataFrom(std::span<const uint8_t> bytes, int64_t location,
                                                   int64_t length);
  // The bytes converted in groups of four from the start; the last group holds
  // what is left and follows the group rule (a left-over of three is dropped).
  static Bytes littleEndianDataFrom(std::span<const uint8_t> bytes);
};

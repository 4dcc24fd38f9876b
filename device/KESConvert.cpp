#include "device/KESConvert.h"

#include <algorithm>
#include <limits>

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string withoutPrefixes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::string KESConvert::convertHexEndianToEndian(const std::string& text) {
  const std::string plain = withoutPrefixes(text);
  std::string out;
  out.reserve(plain.size());
  for (size_t pairs = plain.size() / 2; pairs > 0; --pairs) out.append(plain, (pairs - 1) * 2, 2);
  return out;
}

std::optional<KESConvert::Bytes> KESConvert::prexHexStrToData(const std::optional<std::string>& text) {
  if (!text || text->size() <= 2) return std::nullopt;
  const std::string plain = withoutPrefixes(*text);
  if (plain.empty() || plain.size() % 2 != 0) return std::nullopt;
  Bytes out;
  out.reserve(plain.size() / 2);
  for (size_t i = 0; i < plain.size(); i += 2) {
    const int hi = hexValue(plain[i]);
    const int lo = hexValue(plain[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

KESConvert::Bytes KESConvert::noPrexHexStrToData(const std::string& text) {
  std::string compact;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') compact.push_back(c);
  Bytes out;
  for (size_t i = 0; i + 1 < compact.size(); i += 2) {
    const int hi = hexValue(compact[i]);
    const int lo = hexValue(compact[i + 1]);
    if (hi < 0) out.push_back(0);
    else if (lo < 0) out.push_back(static_cast<uint8_t>(hi));
    else out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

std::string KESConvert::noPrexHexStrFromDecimal(int64_t value) {
  static const char* kDigits = "0123456789ABCDEF";
  uint64_t v = static_cast<uint64_t>(value);
  std::string out;
  do {
    out.insert(out.begin(), kDigits[v & 0xF]);
    v >>= 4;
  } while (v != 0 && out.size() < 9);
  if (out.size() == 1) out.insert(out.begin(), '0');
  return out;
}

std::string KESConvert::addString(const std::string& filler, int64_t length, const std::string& text) {
  if (length <= 0 || static_cast<uint64_t>(length) <= text.size()) return text;
  std::string out;
  for (uint64_t i = text.size(); i < static_cast<uint64_t>(length); ++i) out += filler;
  return out + text;
}

std::string KESConvert::noPrexHexStrFromData(std::span<const uint8_t> bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

std::string KESConvert::prexHexStrFromData(std::span<const uint8_t> bytes) {
  return "0x" + noPrexHexStrFromData(bytes);
}

std::optional<uint64_t> KESConvert::decimalFromHexStr(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string& s = *text;
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v'))
    ++i;
  if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && hexValue(s[i + 2]) >= 0) i += 2;
  uint64_t value = 0;
  for (; i < s.size(); ++i) {
    const int d = hexValue(s[i]);
    if (d < 0) break;
    if (value > (std::numeric_limits<uint64_t>::max() >> 4)) return std::numeric_limits<uint64_t>::max();
    value = value << 4 | static_cast<uint64_t>(d);
  }
  return value;
}

uint64_t KESConvert::decimalFromData(std::span<const uint8_t> bytes) {
  return decimalFromHexStr(noPrexHexStrFromData(bytes)).value_or(0);
}

KESConvert::Bytes KESConvert::dataForDecimal(int64_t value) {
  std::string digits = noPrexHexStrFromDecimal(value);
  if (digits.size() % 2 != 0) digits.insert(digits.begin(), '0');
  return noPrexHexStrToData(digits);
}

std::optional<KESConvert::Bytes> KESConvert::littleEndianDataFrom(std::span<const uint8_t> bytes, int64_t location,
                                                                  int64_t length) {
  if (length != 1 && length != 2 && length != 4) return std::nullopt;
  if (location < 0 || static_cast<uint64_t>(location) > bytes.size() ||
      static_cast<uint64_t>(length) > bytes.size() - static_cast<uint64_t>(location))
    return std::nullopt;
  Bytes group(bytes.begin() + location, bytes.begin() + location + length);
  std::reverse(group.begin(), group.end());
  return group;
}

KESConvert::Bytes KESConvert::littleEndianDataFrom(std::span<const uint8_t> bytes) {
  Bytes out;
  for (size_t p = 0; p < bytes.size(); p += 4) {
    const size_t n = std::min<size_t>(4, bytes.size() - p);
    if (auto group = littleEndianDataFrom(bytes, static_cast<int64_t>(p), static_cast<int64_t>(n)))
      out.insert(out.end(), group->begin(), group->end());
  }
  return out;
}

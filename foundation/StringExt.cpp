#include "foundation/StringExt.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>

#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/runloop.h"
#include "platform/settings.h"

namespace crypto = platform::crypto;

namespace {

std::string_view cStringBytes(const std::string& text) { return std::string_view(text.c_str()); }

std::string localTimeText(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// "yyyy-MM-dd HH:mm:ss" in local time; absent unless the whole text is a real date.
std::optional<std::time_t> parseLocalTime(const std::string& text) {
  int fields[6];
  const char separators[] = {'-', '-', ' ', ':', ':', '\0'};
  size_t pos = 0;
  for (int f = 0; f < 6; ++f) {
    size_t start = pos;
    long value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 4)
      value = value * 10 + (text[pos++] - '0');
    if (pos == start) return std::nullopt;
    fields[f] = int(value);
    if (separators[f] == '\0') {
      if (pos != text.size()) return std::nullopt;
    } else if (pos >= text.size() || text[pos++] != separators[f]) {
      return std::nullopt;
    }
  }
  std::tm tm{};
  tm.tm_year = fields[0] - 1900;
  tm.tm_mon = fields[1] - 1;
  tm.tm_mday = fields[2];
  tm.tm_hour = fields[3];
  tm.tm_min = fields[4];
  tm.tm_sec = fields[5];
  tm.tm_isdst = -1;
  if (fields[1] < 1 || fields[1] > 12 || fields[2] < 1 || fields[3] > 23 || fields[4] > 59 || fields[5] > 59)
    return std::nullopt;
  std::tm given = tm;
  std::time_t t = std::mktime(&tm);
  if (t == std::time_t(-1) && !(given.tm_year == 69 && given.tm_mon == 11 && given.tm_mday == 31)) return std::nullopt;
  // mktime moves 31 April to 1 May: such a day does not exist.
  if (tm.tm_mday != given.tm_mday || tm.tm_mon != given.tm_mon || tm.tm_year != given.tm_year) return std::nullopt;
  return t;
}

// One code point from UTF-8 at `pos`; an invalid byte reads as U+FFFD of length 1.
char32_t decodeAt(const std::string& s, size_t pos, size_t& length) {
  auto b = static_cast<unsigned char>(s[pos]);
  length = 1;
  if (b < 0x80) return b;
  size_t extra;
  char32_t cp;
  if ((b & 0xE0) == 0xC0) {
    extra = 1, cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2, cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3, cp = b & 0x07;
  } else {
    return 0xFFFD;
  }
  if (pos + extra >= s.size()) return 0xFFFD;
  for (size_t i = 1; i <= extra; ++i) {
    auto c = static_cast<unsigned char>(s[pos + i]);
    if ((c & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (c & 0x3F);
  }
  length = extra + 1;
  return cp;
}

// Start of the code point that ends just before `end`.
size_t previousStart(const std::string& s, size_t end) {
  size_t p = end - 1;
  for (int i = 0; i < 3 && p > 0 && (static_cast<unsigned char>(s[p]) >> 6) == 0x2; ++i) --p;
  size_t length = 0;
  decodeAt(s, p, length);
  return p + length == end ? p : end - 1;
}

bool isTrimmedMark(char32_t c) {
  static const char32_t kMarks[] = {
      0x3002, '?',    0xFF1F, '.', '@', 0xFF0F, 0xFF1A, 0xFF1B, 0xFF08, 0xFF09, 0x00A5, 0x300C, 0x300D, 0xFF02,
      0x3001, '[',    ']',    '{', '}', '#',    '%',    '-',    '*',    '+',    '=',    '_',    '\\',   '|',
      '~',    0xFF1C, 0xFF1E, '$', 0x20AC, '^', 0x2022, '\'',  '&',    '(',    ')',    '"'};
  for (char32_t m : kMarks)
    if (m == c) return true;
  return false;
}

bool isWhiteSpaceOrNewline(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trimmed(const std::string& s, bool (*strip)(char32_t)) {
  size_t begin = 0, end = s.size();
  while (begin < end) {
    size_t length = 0;
    if (!strip(decodeAt(s, begin, length))) break;
    begin += length;
  }
  while (end > begin) {
    size_t start = previousStart(s, end);
    size_t length = 0;
    if (start < begin || !strip(decodeAt(s, start, length))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool isUtf8(const std::string& text) {
  for (size_t pos = 0; pos < text.size();) {
    size_t length = 0;
    char32_t cp = decodeAt(text, pos, length);
    if (length == 1 && static_cast<unsigned char>(text[pos]) >= 0x80) return false;
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    if ((length == 2 && cp < 0x80) || (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000)) return false;
    pos += length;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void printDirect(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace

namespace StringExt {

std::string wl_getCurrentTimeStamp() {
  return std::to_string(static_cast<long>(platform::Clock::unixNow()));
}

std::string wl_currentTimeStr() {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", platform::Clock::unixNow() * 1000.0);
  return buf;
}

std::string wl_getCurrentDateString() {
  return localTimeText(static_cast<std::time_t>(std::floor(platform::Clock::unixNow())));
}

double timeIntervalBetweenTimeString(const std::string& timeString, const std::string& andTimeString) {
  auto first = parseLocalTime(timeString);
  auto second = parseLocalTime(andTimeString);
  if (!first || !second) {
    WL_LOG("One of the date strings could not be parsed.");
    return 0;
  }
  return std::difftime(*second, *first);
}

std::string wl_rfc1123String() {
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = static_cast<std::time_t>(std::floor(platform::Clock::unixNow()));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string wl_md5(const std::string& text) { return crypto::toHexLower(crypto::md5(crypto::bytesOf(cStringBytes(text)))); }

std::string get32BitMD5String(const std::string& text) { return crypto::toHexLower(crypto::md5(crypto::bytesOf(text))); }

std::string get16BitMD5String(const std::string& text) { return get32BitMD5String(text).substr(8, 16); }

std::string getFileMD5StrFromPath(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) return "";
  std::string contents;
  if (!platform::AppPaths::readFile(path, contents)) return "";
  return get32BitMD5String(contents);
}

std::string sha256Value(const std::string& text) {
  return crypto::toHexLower(crypto::sha256(crypto::bytesOf(cStringBytes(text))));
}

std::string hmacSHA256WithSecret(const std::string& secret, const std::string& content) {
  return crypto::base64Encode(
      crypto::hmacSha256(crypto::bytesOf(cStringBytes(secret)), crypto::bytesOf(cStringBytes(content))));
}

std::string wl_base64EncodeString(const std::string& text) { return crypto::base64Encode(crypto::bytesOf(text)); }

std::optional<std::string> wl_base64DecodeString(const std::string& text) {
  auto bytes = crypto::base64Decode(text);
  if (!bytes) return std::nullopt;
  std::string decoded(bytes->begin(), bytes->end());
  if (!isUtf8(decoded)) return std::nullopt;
  return decoded;
}

std::string base64EncodeString(const std::string& text) { return wl_base64EncodeString(text); }

std::optional<std::string> base64DecodeString(const std::string& text) { return wl_base64DecodeString(text); }

std::string mm_urlencode(const std::string& text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : cStringBytes(text)) {
    if (c == ' ') {
      out += '+';
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string getBinaryByHex(const std::string& hex) {
  static const char* kGroups[] = {"0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111",
                                  "1000", "1001", "1010", "1011", "1100", "1101", "1110", "1111"};
  std::string out;
  for (char c : hex) {
    int v = hexValue(c);
    if (v >= 0) out += kGroups[v];
  }
  return out;
}

std::string convertDecimalSystemFromBinarySystem(const std::string& binary) {
  // Each character's digit value times 2^(n-1-i) as a float power, truncated; the sum
  // saturates instead of overflowing on long texts.
  const double limit = double(std::numeric_limits<long>::max());
  long sum = 0;
  const size_t n = binary.size();
  for (size_t i = 0; i < n; ++i) {
    char c = binary[i];
    int value = (c >= '0' && c <= '9') ? c - '0' : 0;
    if (value == 0) continue;
    double term = double(float(value) * std::pow(2.0f, float(n - 1 - i)));
    if (term >= limit || double(sum) + term >= limit) {
      sum = std::numeric_limits<long>::max();
      break;
    }
    sum += static_cast<long>(term);
  }
  return std::to_string(sum);
}

std::optional<std::vector<uint8_t>> convertHexStrToData(const std::string& hex) {
  if (hex.empty()) return std::nullopt;
  std::vector<uint8_t> out;
  size_t pos = 0;
  size_t chunk = hex.size() % 2 == 1 ? 1 : 2;
  while (pos < hex.size()) {
    // A chunk is read as far as it is hexadecimal ("1g" reads 1, "zz" reads 0).
    unsigned value = 0;
    for (size_t i = pos; i < pos + chunk; ++i) {
      int v = hexValue(hex[i]);
      if (v < 0) break;
      value = value * 16 + unsigned(v);
    }
    out.push_back(uint8_t(value & 0xFF));
    pos += chunk;
    chunk = 2;
  }
  return out;
}

std::optional<platform::json> dictionaryWithJsonString(const std::string& jsonString) {
  auto value = platform::parseJson(jsonString);
  if (!value || !(value->is_object() || value->is_array())) return std::nullopt;
  return value;
}

std::optional<std::string> deleteCharacters(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return trimmed(trimmed(text, isTrimmedMark), isWhiteSpaceOrNewline);
}

std::string puncMapByPuncStr(const std::string& text) { return text; }

bool punctuationComparison(const std::string& text) {
  static const char* kMarks[] = {"，", "。", "？", "！", ",", ".", "?", "!"};
  for (const char* m : kMarks)
    if (text == m) return true;
  return false;
}

std::optional<std::string> mm_stringByCombineComponents(const std::vector<std::string>& components,
                                                        const std::string& separatedString) {
  if (components.empty()) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < components.size(); ++i) {
    out += components[i];
    if (!separatedString.empty() && i + 1 < components.size()) out += separatedString;
  }
  return out;
}

std::optional<std::string> wl_getMacAddress() {
  // The interface the system reads as "en0": the configured one, else the first
  // non-loopback interface that has a six-byte hardware address.
  auto configured = platform::Settings::shared().string("network.interface");
  if (configured && !configured->empty() && if_nametoindex(configured->c_str()) == 0) {
    printDirect("Error: if_nametoindex error\n");
    return std::nullopt;
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    printDirect("Error: getifaddrs error\n");
    return std::nullopt;
  }
  std::optional<std::string> result;
  bool found = false;
  for (ifaddrs* a = list; a && !result; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || !a->ifa_name) continue;
    if (configured && !configured->empty()) {
      if (*configured != a->ifa_name) continue;
    } else if (a->ifa_flags & IFF_LOOPBACK) {
      continue;
    }
    found = true;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    if (ll->sll_halen != 6) continue;
    const unsigned char* m = ll->sll_addr;
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    result = buf;
  }
  freeifaddrs(list);
  if (!result) printDirect(found ? "Error: no hardware address\n" : "Error: if_nametoindex error\n");
  return result;
}

}  // namespace StringExt

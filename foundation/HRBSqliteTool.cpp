#include "foundation/HRBSqliteTool.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <random>

int64_t HRBSqliteTool::integerValue(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  uint64_t magnitude = 0;
  const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                  : uint64_t(std::numeric_limits<int64_t>::max());
  for (; *p >= '0' && *p <= '9'; ++p) {
    uint64_t digit = uint64_t(*p - '0');
    if (magnitude > (limit - digit) / 10) {
      magnitude = limit;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (negative) return magnitude == limit ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
  return int64_t(magnitude);
}

int32_t HRBSqliteTool::getRandomNumber(int32_t from, int32_t to) {
  static thread_local std::mt19937 engine{std::random_device{}()};
  uint32_t span = uint32_t(int64_t(to) - int64_t(from) + 1);
  uint32_t r = engine();
  // A span of 2^32 wraps to 0: every 32-bit value is in range.
  return int32_t(int64_t(from) + (span == 0 ? int64_t(r) : int64_t(r % span)));
}

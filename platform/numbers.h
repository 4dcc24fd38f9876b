// The one checked way from an outside number (a JSON value, a text, a double) to a
// 64-bit integer: NaN, infinities, values outside the range and texts with anything
// but the number answer nothing, never an undefined conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace platform {

// The double truncated toward zero; absent when it is not finite or does not fit.
std::optional<int64_t> checkedInt64(double value);

// The whole text as an integer: an optional sign, then digits of `base`; base 0
// takes a "0x" prefix as hexadecimal and decimal otherwise. Surrounding blanks are
// allowed; anything else, or a value that does not fit, answers nothing.
std::optional<int64_t> checkedInt64(std::string_view text, int base = 10);
inline std::optional<int64_t> checkedInt64(const std::string& text, int base = 10) {
  return checkedInt64(std::string_view(text), base);
}
inline std::optional<int64_t> checkedInt64(const char* text, int base = 10) {
  return checkedInt64(std::string_view(text), base);
}

// An integer of any kind (unsigned keeps its bit pattern, as asInt64) or a double
// that fits (truncated toward zero). Texts and other kinds answer nothing.
std::optional<int64_t> checkedInt64(const json& value);

// A finite double in [min, max]; absent otherwise.
std::optional<double> checkedDouble(const json& value, double min, double max);

// The kind of a JSON value as a log line names it: "a number", "a text", ...
const char* jsonKindName(const json& value);

}  // namespace platform

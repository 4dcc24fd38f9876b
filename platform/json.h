// One value type for every dictionary, list and setting. Typed getters treat a
// wrong type as absent.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace platform {

using json = nlohmann::json;

// Deepest nesting of arrays and objects any reader accepts: nlohmann's parser, copy
// and dump recurse, so a deeper value from a file, reply, page or D-Bus could
// overflow the stack (and an indented dump of it grows with the square of the depth).
inline constexpr int kMaxJsonDepth = 64;

// Parses text; absent on any parse error or nesting deeper than kMaxJsonDepth
// (nothing is thrown or logged). `why`, when given, gets the reason in a few words.
std::optional<json> parseJson(std::string_view text, std::string* why = nullptr);

// Typed members of an object; absent when missing or of another type.
std::optional<std::string> jsonString(const json& object, const char* key);
std::optional<int64_t> jsonInt(const json& object, const char* key);    // any integer kind
std::optional<double> jsonNumber(const json& object, const char* key);  // any number kind
std::optional<bool> jsonBool(const json& object, const char* key);
const json* jsonObject(const json& object, const char* key);
const json* jsonArray(const json& object, const char* key);

// An integer of any signedness as a signed 64-bit value: an unsigned value keeps its
// bit pattern, so 18446744073709551615 reads as -1.
std::optional<int64_t> asInt64(const json& value);

}  // namespace platform

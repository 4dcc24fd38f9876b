// Byte-wise text helpers shared by every layer: ASCII only, so the result never
// depends on the process locale and UTF-8 bytes pass through untouched.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// A-Z to a-z; every other byte as it is.
std::string asciiLower(std::string_view text);

// RFC 3986: letters, digits and "-._~" stay, and so does every byte of `keep`;
// every other byte becomes %XX (upper-case hex).
std::string percentEncode(std::string_view text, std::string_view keep = {});

}  // namespace platform

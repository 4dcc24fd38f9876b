// Digests, HMAC, Base64 and random bytes on OpenSSL.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::crypto {

using Bytes = std::vector<uint8_t>;

Bytes md5(std::span<const uint8_t> data);
Bytes sha256(std::span<const uint8_t> data);
Bytes hmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> message);
// From the system's random source; a failure of that source is logged and ends the
// process (never zero or predictable bytes).
Bytes randomBytes(size_t count);

std::string toHexLower(std::span<const uint8_t> data);
std::span<const uint8_t> bytesOf(std::string_view text);

// Standard alphabet with padding, no line breaks.
std::string base64Encode(std::span<const uint8_t> data);
constexpr size_t base64Size(size_t bytes) { return (bytes + 2) / 3 * 4; }
// The same text written to `out`, which has room for base64Size(data.size()) characters.
void base64EncodeInto(std::span<const uint8_t> data, char* out);
// Strict: any character outside the alphabet and the final padding (line breaks
// too) or a wrong length gives absent.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace platform::crypto

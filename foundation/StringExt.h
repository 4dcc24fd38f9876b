// Text helpers used across the system: time texts, digests, Base64, JSON text, form
// encoding, trimming and joining, and the computer's hardware address. Stateless;
// any thread may call them. Where a function reads "C-string bytes" it takes the
// UTF-8 bytes up to the first zero byte. Hexadecimal digests are lower case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

namespace StringExt {

// Time texts. The local form is "yyyy-MM-dd HH:mm:ss" in the system's time zone.
std::string wl_getCurrentTimeStamp();   // whole seconds since 1970, fraction cut off
std::string wl_currentTimeStr();        // milliseconds since 1970, rounded
std::string wl_getCurrentDateString();  // now as a local time text
// Seconds from the first text to the second; 0 (and a log line) when either does not parse.
double timeIntervalBetweenTimeString(const std::string& timeString, const std::string& andTimeString);
std::string wl_rfc1123String();  // "EEE, dd MMM yyyy HH:mm:ss GMT", English names

// Digests and codes.
std::string wl_md5(const std::string& text);             // MD5 of the C-string bytes
std::string get32BitMD5String(const std::string& text);  // MD5 of all bytes
std::string get16BitMD5String(const std::string& text);  // characters 9 to 24 of the 32-digit form
std::string getFileMD5StrFromPath(const std::string& path);  // "" when nothing is at the path
std::string sha256Value(const std::string& text);             // SHA-256 of the C-string bytes
// HMAC-SHA256 keyed with the secret's bytes over the content's C-string bytes, as Base64.
std::string hmacSHA256WithSecret(const std::string& secret, const std::string& content);
std::string wl_base64EncodeString(const std::string& text);
// Strict Base64; absent when the text is not Base64 or the bytes are not UTF-8.
std::optional<std::string> wl_base64DecodeString(const std::string& text);
std::string base64EncodeString(const std::string& text);
std::optional<std::string> base64DecodeString(const std::string& text);
std::string mm_urlencode(const std::string& text);  // form encoding: space as "+", %XX otherwise
std::string getBinaryByHex(const std::string& hex);  // "1f" -> "00011111"; non-hex skipped
std::string convertDecimalSystemFromBinarySystem(const std::string& binary);  // "1011" -> "11"
// "abc" -> 0x0A 0xBC; absent for the empty text.
std::optional<std::vector<uint8_t>> convertHexStrToData(const std::string& hex);

// Text, JSON and system.
// The top-level object or list of the JSON text; absent otherwise.
std::optional<platform::json> dictionaryWithJsonString(const std::string& jsonString);
// Trims punctuation and symbols, then white space, from both ends; absent for the empty text.
std::optional<std::string> deleteCharacters(const std::string& text);
std::string puncMapByPuncStr(const std::string& text);  // unchanged
bool punctuationComparison(const std::string& text);    // the whole text is one of "，。？！,.?!"
// Joined with the separator between neighbours; absent for an empty list.
std::optional<std::string> mm_stringByCombineComponents(const std::vector<std::string>& components,
                                                        const std::string& separatedString);
// The hardware address "XX:XX:XX:XX:XX:XX" of the interface named by the setting
// "network.interface", or of the first non-loopback interface with one.
std::optional<std::string> wl_getMacAddress();

}  // namespace StringExt

// Text conversions of the bridge and its pages: Base64 as the pages send it,
// script string literals and HTML text.
#pragma once

#include <optional>
#include <string>

namespace bridgetext {

// Standard Base64, characters outside the alphabet ignored; absent when what is
// left does not decode or is not UTF-8.
std::optional<std::string> base64DecodeLenient(const std::string& text);
// Standard Base64 with nothing else allowed; absent otherwise or when not UTF-8.
std::optional<std::string> base64DecodeStrict(const std::string& text);
// The text as the inside of a single-quoted script string: backslash, quotes, line
// breaks and the line separators escaped, and "</" broken so it cannot end a script.
std::string scriptStringEscaped(const std::string& text);
// The text with &, <, >, " and ' replaced by their entities.
std::string htmlEscaped(const std::string& text);
bool isUtf8(const std::string& text);
// "%XX" escapes replaced by their bytes; anything else kept.
std::string percentDecoded(const std::string& text);

}  // namespace bridgetext

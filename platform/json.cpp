#include "platform/json.h"

namespace platform {

namespace {
// Deepest nesting of brackets outside strings. Exact for valid JSON; invalid text
// fails in the parser whatever this answers, so the parser never sees a deep value.
int nestingDepth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > kMaxJsonDepth) return deepest;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    }
  }
  return deepest;
}
}  // namespace

std::optional<json> parseJson(std::string_view text, std::string* why) {
  if (nestingDepth(text) > kMaxJsonDepth) {
    if (why) *why = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    return std::nullopt;
  }
  json value = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    if (why) *why = text.find_first_not_of(" \t\r\n") == std::string_view::npos ? "empty" : "not valid JSON";
    return std::nullopt;
  }
  return value;
}

std::optional<int64_t> asInt64(const json& value) {
  if (value.is_number_unsigned()) return static_cast<int64_t>(value.get<uint64_t>());
  if (value.is_number_integer()) return value.get<int64_t>();
  return std::nullopt;
}

namespace {
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}
}  // namespace

std::optional<std::string> jsonString(const json& object, const char* key) {
  const json* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<int64_t> jsonInt(const json& object, const char* key) {
  const json* v = member(object, key);
  return v ? asInt64(*v) : std::nullopt;
}

std::optional<double> jsonNumber(const json& object, const char* key) {
  const json* v = member(object, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<bool> jsonBool(const json& object, const char* key) {
  const json* v = member(object, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

const json* jsonObject(const json& object, const char* key) {
  const json* v = member(object, key);
  return v && v->is_object() ? v : nullptr;
}

const json* jsonArray(const json& object, const char* key) {
  const json* v = member(object, key);
  return v && v->is_array() ? v : nullptr;
}

}  // namespace platform

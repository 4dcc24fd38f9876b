#include "platform/json.h"

namespace platform {

std::optional<json> parseJson(std::string_view text) {
  json value = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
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

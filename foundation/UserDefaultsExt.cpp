#include "foundation/UserDefaultsExt.h"

#include "platform/user_defaults.h"

namespace {
bool isOfClass(const platform::json& v, DefaultsClass c) {
  switch (c) {
    case DefaultsClass::string: return v.is_string();
    case DefaultsClass::number: return v.is_number();
    case DefaultsClass::boolean: return v.is_boolean();
    case DefaultsClass::array: return v.is_array();
    case DefaultsClass::dictionary: return v.is_object();
  }
  return false;
}
}  // namespace

std::optional<platform::json> UserDefaultsExt::mm_read(const std::string& key) {
  return platform::UserDefaults::standard().objectForKey(key);
}

platform::json UserDefaultsExt::mm_read(const std::string& key, const platform::json& defaultValue,
                                        DefaultsClass checkClass) {
  auto stored = mm_read(key);
  if (stored && isOfClass(*stored, checkClass)) return *stored;
  mm_write(defaultValue, key);
  return defaultValue;
}

void UserDefaultsExt::mm_write(const platform::json& value, const std::string& forKey) {
  auto& d = platform::UserDefaults::standard();
  d.setObject(forKey, value);
  d.synchronize();
}

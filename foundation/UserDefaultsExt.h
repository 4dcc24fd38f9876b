// Reading and writing settings of the standard user defaults.
//
// mm_read with a default checks the stored value's kind: a stored value of another
// kind (or none) is replaced by the default, which is written first. Numbers of any
// signedness or precision are one kind.
#pragma once

#include <optional>
#include <string>

#include "platform/json.h"

enum class DefaultsClass { string, number, boolean, array, dictionary };

struct UserDefaultsExt {
  static std::optional<platform::json> mm_read(const std::string& key);
  static platform::json mm_read(const std::string& key, const platform::json& defaultValue, DefaultsClass checkClass);
  static void mm_write(const platform::json& value, const std::string& forKey);
};

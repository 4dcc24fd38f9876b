// Reflection for the SQLite store: a model declares its stored properties, in
// declaration order, as a table of names and members. Text properties are optional
// (absent = no value: left out of writes, NULL in a new row); integer properties
// always have a value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

template <class M>
struct HRBProperty {
  const char* name;
  std::variant<std::optional<std::string> M::*, int64_t M::*> member;
};

// Property name to value text, in declaration order, for the properties that have a value.
using HRBValues = std::vector<std::pair<std::string, std::string>>;

class HRBSqliteTool {
 public:
  template <class M>
  static std::vector<std::string> allPropertyNamesFieldNameModel(const M& = M{}) {
    std::vector<std::string> names;
    for (const auto& p : M::hrbProperties()) names.emplace_back(p.name);
    return names;
  }

  template <class M>
  static HRBValues propertiesApsFieldNameModel(const M& model) {
    HRBValues values;
    const auto& props = M::hrbProperties();
    values.reserve(props.size());
    for (const auto& p : props) {
      if (auto text = std::get_if<std::optional<std::string> M::*>(&p.member)) {
        const auto& v = model.*(*text);
        if (v) values.emplace_back(p.name, *v);
      } else {
        values.emplace_back(p.name, std::to_string(model.*std::get<int64_t M::*>(p.member)));
      }
    }
    return values;
  }

  // The value text of one property, absent when it has none or is not declared.
  template <class M>
  static std::optional<std::string> valueForKey(const M& model, const std::string& name) {
    for (const auto& p : M::hrbProperties()) {
      if (name != p.name) continue;
      if (auto text = std::get_if<std::optional<std::string> M::*>(&p.member)) return model.*(*text);
      return std::to_string(model.*std::get<int64_t M::*>(p.member));
    }
    return std::nullopt;
  }

  // Sets a property by name from a column's text. A name the model does not declare
  // is ignored (false); NULL clears a text property and sets an integer one to 0.
  template <class M>
  static bool setValueForKey(M& model, const std::string& name, const char* text) {
    for (const auto& p : M::hrbProperties()) {
      if (name != p.name) continue;
      if (auto member = std::get_if<std::optional<std::string> M::*>(&p.member)) {
        model.*(*member) = text ? std::optional<std::string>(text) : std::nullopt;
      } else {
        model.*std::get<int64_t M::*>(p.member) = text ? integerValue(text) : 0;
      }
      return true;
    }
    return false;
  }

  // Leading white space, an optional sign and the digits that follow; 0 when there
  // are none; saturates on overflow.
  static int64_t integerValue(const char* text);

  // from + (a 32-bit random number modulo (to - from + 1)); requires to >= from.
  static int32_t getRandomNumber(int32_t from, int32_t to);
};

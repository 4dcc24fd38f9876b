#include "foundation/MMOrderedDictionary.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "platform/log.h"

namespace {

std::string textOf(const platform::json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

MMOrderedDictionary MMOrderedDictionary::dictionary() { return MMOrderedDictionary(); }

MMOrderedDictionary MMOrderedDictionary::dictionaryWithCapacity(size_t capacity) { return initWithCapacity(capacity); }

MMOrderedDictionary MMOrderedDictionary::init() { return initWithCapacity(0); }

MMOrderedDictionary MMOrderedDictionary::initWithCapacity(size_t capacity) {
  MMOrderedDictionary d;
  d.array.reserve(capacity);
  d.dictionary_.reserve(capacity);
  return d;
}

std::optional<MMOrderedDictionary> MMOrderedDictionary::initWithKeysAndObjects(
    const std::vector<platform::json>& keysAndObjects) {
  MMOrderedDictionary d;
  if (keysAndObjects.empty() || keysAndObjects[0].is_null()) return d;
  d.array.push_back(keysAndObjects[0]);
  for (size_t i = 1; i < keysAndObjects.size() && !keysAndObjects[i].is_null(); ++i) {
    if (i % 2 == 1)
      d.dictionary_[d.array.back()] = keysAndObjects[i];
    else
      d.array.push_back(keysAndObjects[i]);
  }
  if (d.array.size() != d.dictionary_.size()) return std::nullopt;
  return d;
}

std::optional<MMOrderedDictionary> MMOrderedDictionary::initWithSortedKeys(const std::vector<Key>& sortedKeys,
                                                                          const Map& keysAndObjects) {
  if (sortedKeys.size() != keysAndObjects.size()) return std::nullopt;
  std::unordered_set<Key> seen;
  for (const auto& k : sortedKeys)
    if (!keysAndObjects.count(k) || !seen.insert(k).second) return std::nullopt;
  MMOrderedDictionary d;
  d.array = sortedKeys;
  d.dictionary_ = keysAndObjects;
  return d;
}

MMOrderedDictionary MMOrderedDictionary::mutableCopyWithZone() const { return *this; }

MMOrderedDictionary MMOrderedDictionary::copy() const {
  char reason[128];
  std::snprintf(reason, sizeof reason, "-[%s %s] not supported, please use mutableCopy!", "MMOrderedDictionary",
                "copy");
  WL_LOG("%s", reason);
  throw std::logic_error(reason);
}

bool MMOrderedDictionary::setObject(const Value& value, const Key& forKey) {
  if (value.is_null() || forKey.is_null()) return false;
  auto it = dictionary_.find(forKey);
  if (it == dictionary_.end()) {
    array.push_back(forKey);
    dictionary_.emplace(forKey, value);
    return true;
  }
  it->second = value;
  if (moveToLastWhenUpdateValue) {
    array.erase(std::find(array.begin(), array.end(), forKey));
    array.push_back(forKey);
  }
  return true;
}

bool MMOrderedDictionary::setObjectAtIndex(const Value& value, size_t atIndex) {
  if (value.is_null() || atIndex >= array.size()) return false;
  dictionary_[array[atIndex]] = value;
  return true;
}

bool MMOrderedDictionary::insertObject(const Value& value, const Key& forKey, size_t atIndex) {
  if (value.is_null() || forKey.is_null()) return false;
  bool present = dictionary_.count(forKey) > 0;
  // Checked before the removal, so a refused insert keeps the key it would have moved.
  if (atIndex > array.size() - (present ? 1 : 0)) return false;
  if (present) removeObjectForKey(forKey);
  array.insert(array.begin() + std::ptrdiff_t(atIndex), forKey);
  dictionary_[forKey] = value;
  return true;
}

bool MMOrderedDictionary::removeObjectAtIndex(size_t index) {
  if (index >= array.size()) return false;
  dictionary_.erase(array[index]);
  array.erase(array.begin() + std::ptrdiff_t(index));
  return true;
}

void MMOrderedDictionary::removeObjectForKey(const Key& key) {
  if (!dictionary_.erase(key)) return;
  array.erase(std::find(array.begin(), array.end(), key));
}

void MMOrderedDictionary::removeAllObjects() {
  array.clear();
  dictionary_.clear();
}

std::optional<MMOrderedDictionary::Value> MMOrderedDictionary::objectForKey(const Key& key) const {
  auto it = dictionary_.find(key);
  if (it == dictionary_.end()) return std::nullopt;
  return it->second;
}

std::optional<MMOrderedDictionary::Key> MMOrderedDictionary::keyAtIndex(size_t index) const {
  if (index >= array.size()) return std::nullopt;
  return array[index];
}

std::optional<MMOrderedDictionary::Value> MMOrderedDictionary::objectAtIndex(size_t index) const {
  if (index >= array.size()) return std::nullopt;
  return objectForKey(array[index]);
}

std::vector<MMOrderedDictionary::Key> MMOrderedDictionary::allKeys() const {
  std::vector<Key> keys;
  keys.reserve(dictionary_.size());
  for (const auto& [k, v] : dictionary_) keys.push_back(k);
  return keys;
}

std::vector<MMOrderedDictionary::Value> MMOrderedDictionary::allValues() const {
  std::vector<Value> values;
  values.reserve(dictionary_.size());
  for (const auto& [k, v] : dictionary_) values.push_back(v);
  return values;
}

std::vector<MMOrderedDictionary::Key> MMOrderedDictionary::reverseSortedKeys() const {
  return std::vector<Key>(array.rbegin(), array.rend());
}

std::vector<MMOrderedDictionary::Value> MMOrderedDictionary::sortedValues() const {
  std::vector<Value> values;
  values.reserve(array.size());
  for (const auto& k : array) values.push_back(dictionary_.at(k));
  return values;
}

std::vector<MMOrderedDictionary::Value> MMOrderedDictionary::reverseSortedValues() const {
  auto values = sortedValues();
  std::reverse(values.begin(), values.end());
  return values;
}

void MMOrderedDictionary::enumerateKeysAndObjectsUsingBlock(const Block& block) const {
  bool stop = false;
  for (size_t i = 0; i < array.size() && !stop; ++i) block(array[i], dictionary_.at(array[i]), i, &stop);
}

void MMOrderedDictionary::reverseEnumerateKeysAndObjectsUsingBlock(const Block& block) const {
  bool stop = false;
  for (size_t i = array.size(); i > 0 && !stop; --i) block(array[i - 1], dictionary_.at(array[i - 1]), i - 1, &stop);
}

std::string MMOrderedDictionary::descriptionWithLocale(const char* locale, size_t level) const {
  std::string indent(level, '\t');
  std::string out = indent + "{\n";
  for (size_t i = 0; i < array.size(); ++i)
    out += indent + "\t[" + std::to_string(i) + "] " + textOf(array[i]) + " = " + textOf(dictionary_.at(array[i])) +
           ";\n";
  out += indent + "}";
  return out;
}

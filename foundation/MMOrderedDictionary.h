// A key-to-value dictionary that remembers the order in which keys were added.
// Keys and values are JSON values; null is neither a key nor a value. Operations
// that take an index refuse one out of range and change nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/json.h"

class MMOrderedDictionary {
 public:
  using Key = platform::json;
  using Value = platform::json;
  using Map = std::unordered_map<Key, Value>;

  // A cursor over keys, forward or backward.
  class KeyEnumerator {
   public:
    explicit KeyEnumerator(std::vector<Key> keys) : keys_(std::move(keys)) {}
    std::optional<Key> nextObject() {
      if (pos_ >= keys_.size()) return std::nullopt;
      return keys_[pos_++];
    }

   private:
    std::vector<Key> keys_;
    size_t pos_ = 0;
  };

  // (key, value, position of the key in the order, stop flag)
  using Block = std::function<void(const Key& key, const Value& value, size_t index, bool* stop)>;

  static MMOrderedDictionary dictionary();
  static MMOrderedDictionary dictionaryWithCapacity(size_t capacity);
  MMOrderedDictionary() = default;
  static MMOrderedDictionary init();
  static MMOrderedDictionary initWithCapacity(size_t capacity);
  // First key, then value, key, value, ...; a null entry ends the list. Nothing when a
  // key repeats or the last key has no value; empty when the first key is null.
  static std::optional<MMOrderedDictionary> initWithKeysAndObjects(const std::vector<platform::json>& keysAndObjects);
  // Nothing unless sortedKeys holds each key of the map exactly once.
  static std::optional<MMOrderedDictionary> initWithSortedKeys(const std::vector<Key>& sortedKeys,
                                                               const Map& keysAndObjects);
  MMOrderedDictionary mutableCopyWithZone() const;
  // Refused: logs and throws std::logic_error. Use mutableCopyWithZone.
  [[noreturn]] MMOrderedDictionary copy() const;

  // A new key goes to the end; an existing key keeps its place unless
  // moveToLastWhenUpdateValue is set. False for a null key or value.
  bool setObject(const Value& value, const Key& forKey);
  // setObject with atIndex; named apart so an integer key never selects it.
  bool setObjectAtIndex(const Value& value, size_t atIndex);
  // Places the key at the index counted after the removal of the key when present.
  // A bad index or a null key or value changes nothing and answers false.
  bool insertObject(const Value& value, const Key& forKey, size_t atIndex);
  bool removeObjectAtIndex(size_t index);
  void removeObjectForKey(const Key& key);
  void removeAllObjects();

  size_t count() const { return array.size(); }
  std::optional<Value> objectForKey(const Key& key) const;
  std::optional<Key> keyAtIndex(size_t index) const;
  std::optional<Value> objectAtIndex(size_t index) const;
  Map keysAndObjects() const { return dictionary_; }
  // In the map's own order, not the insertion order; keys and values correspond.
  std::vector<Key> allKeys() const;
  std::vector<Value> allValues() const;
  std::vector<Key> sortedKeys() const { return array; }
  std::vector<Key> reverseSortedKeys() const;
  std::vector<Value> sortedValues() const;
  std::vector<Value> reverseSortedValues() const;
  KeyEnumerator keyEnumerator() const { return KeyEnumerator(array); }
  KeyEnumerator reverseKeyEnumerator() const { return KeyEnumerator(reverseSortedKeys()); }
  void enumerateKeysAndObjectsUsingBlock(const Block& block) const;
  void reverseEnumerateKeysAndObjectsUsingBlock(const Block& block) const;

  // "{\n", then "\t[i] key = value;\n" per key, then "}", each line indented by
  // `level` tabs. The locale is not used by JSON values.
  std::string description() const { return descriptionWithLocale(nullptr, 0); }
  std::string descriptionWithLocale(const char* locale) const { return descriptionWithLocale(locale, 0); }
  std::string descriptionWithLocale(const char* locale, size_t level) const;

  bool moveToLastWhenUpdateValue = false;

 private:
  std::vector<Key> array;
  Map dictionary_;
};

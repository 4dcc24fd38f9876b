// Dictionary helpers.
#pragma once

#include <map>
#include <optional>

struct DictionaryExt {
  // Each value to its key; absent when two keys share a value.
  template <class K, class V>
  static std::optional<std::map<V, K>> mm_reverseKeysAndObjectsDictionary(const std::map<K, V>& dict) {
    std::map<V, K> out;
    for (const auto& [k, v] : dict) out[v] = k;
    if (out.size() != dict.size()) return std::nullopt;
    return out;
  }
};

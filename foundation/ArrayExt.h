// List helpers. Each walks the list in order and calls the callback with the
// element and its index; mm_map, mm_where and mm_combine also pass a stop flag that
// ends the walk after the current call. The input is never changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <type_traits>
#include <vector>

struct ArrayExt {
  // The callback's results that are not nothing, in element order.
  template <class T, class F>
  static auto mm_map(const std::vector<T>& list, F&& fn) {
    using R = std::invoke_result_t<F&, const T&, size_t, bool&>;
    std::vector<typename R::value_type> out;
    bool stop = false;
    for (size_t i = 0; i < list.size() && !stop; ++i)
      if (R r = fn(list[i], i, stop)) out.push_back(std::move(*r));
    return out;
  }

  // The elements the callback said yes to.
  template <class T, class F>
  static std::vector<T> mm_where(const std::vector<T>& list, F&& fn) {
    std::vector<T> out;
    bool stop = false;
    for (size_t i = 0; i < list.size() && !stop; ++i)
      if (fn(list[i], i, stop)) out.push_back(list[i]);
    return out;
  }

  // The first result that is not nothing; the walk stops there.
  template <class T, class F>
  static auto mm_find(const std::vector<T>& list, F&& fn) {
    using R = std::invoke_result_t<F&, const T&, size_t>;
    for (size_t i = 0; i < list.size(); ++i)
      if (R r = fn(list[i], i)) return r;
    return R{};
  }

  // The returned lists concatenated in order.
  template <class T, class F>
  static auto mm_combine(const std::vector<T>& list, F&& fn) {
    using R = std::invoke_result_t<F&, const T&, size_t, bool&>;
    R out;
    bool stop = false;
    for (size_t i = 0; i < list.size() && !stop; ++i) {
      R part = fn(list[i], i, stop);
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  }

  // Each element to its index; of equal elements the later index wins.
  template <class T>
  static std::map<T, uint64_t> mm_objectToIndexDictionary(const std::vector<T>& list) {
    std::map<T, uint64_t> out;
    for (size_t i = 0; i < list.size(); ++i) out[list[i]] = i;
    return out;
  }
};

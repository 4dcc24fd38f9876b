// Builders: make an object and configure it in one expression, or configure an
// existing object and get it back. mm_make and mm_put take a callback of the
// object's own type; mm_anyMake and mm_anyPut take any callable (a generic lambda).
// Making through a subtype makes the subtype.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>

template <class Base>
struct MakerGroup {
  template <class T = Base>
  static std::shared_ptr<T> mm_make(const std::function<void(std::type_identity_t<T>&)>& fn) {
    static_assert(std::is_base_of_v<Base, T>, "made type must be of the group's type");
    auto object = std::make_shared<T>();
    if (fn) fn(*object);
    return object;
  }
  template <class T = Base, class F>
  static std::shared_ptr<T> mm_anyMake(F&& fn) {
    static_assert(std::is_base_of_v<Base, T>, "made type must be of the group's type");
    auto object = std::make_shared<T>();
    fn(*object);
    return object;
  }
  template <class T>
  static std::shared_ptr<T> mm_put(std::shared_ptr<T> object, const std::function<void(std::type_identity_t<T>&)>& fn) {
    static_assert(std::is_base_of_v<Base, T>, "object must be of the group's type");
    if (object && fn) fn(*object);
    return object;
  }
  template <class T, class F>
  static std::shared_ptr<T> mm_anyPut(std::shared_ptr<T> object, F&& fn) {
    static_assert(std::is_base_of_v<Base, T>, "object must be of the group's type");
    if (object) fn(*object);
    return object;
  }
};

// The builders over any type.
struct ObjectExt {
  template <class T>
  static std::shared_ptr<T> mm_make(const std::function<void(std::type_identity_t<T>&)>& fn) {
    auto object = std::make_shared<T>();
    if (fn) fn(*object);
    return object;
  }
  template <class T, class F>
  static std::shared_ptr<T> mm_anyMake(F&& fn) {
    auto object = std::make_shared<T>();
    fn(*object);
    return object;
  }
  template <class T>
  static std::shared_ptr<T> mm_put(std::shared_ptr<T> object, const std::function<void(std::type_identity_t<T>&)>& fn) {
    if (object && fn) fn(*object);
    return object;
  }
  template <class T, class F>
  static std::shared_ptr<T> mm_anyPut(std::shared_ptr<T> object, F&& fn) {
    if (object) fn(*object);
    return object;
  }
};

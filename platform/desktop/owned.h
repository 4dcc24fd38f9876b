// Owning holders of GLib, GTK and cairo objects for what outlives one scope or is
// replaced in place (members, globals, a value unwrapped step by step). A scope's own
// temporaries use g_autoptr and g_autofree.
#pragma once

#include <glib-object.h>

#include <memory>

namespace platform::desktop::detail {

template <auto release>
struct Release {
  template <class T>
  void operator()(T* object) const {
    release(object);
  }
};
template <class T, auto release>
using Owning = std::unique_ptr<T, Release<release>>;

template <class T>
using GObjectPtr = Owning<T, g_object_unref>;
using GVariantPtr = Owning<GVariant, g_variant_unref>;

}  // namespace platform::desktop::detail

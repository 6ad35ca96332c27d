// Owning references to GLib objects, so every ref taken is released on every path.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <string_view>

namespace kivo::shell::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <class T>
using GObjectRef = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a "transfer full" return value).
template <class T>
GObjectRef<T> adopt_ref(T* object) {
  return GObjectRef<T>(object);
}

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesRef = std::unique_ptr<GBytes, GBytesUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorRef = std::unique_ptr<GError, GErrorFree>;

inline std::string_view bytes_text(GBytes* bytes) {
  gsize size = 0;
  const void* data = bytes != nullptr ? g_bytes_get_data(bytes, &size) : nullptr;
  return data != nullptr ? std::string_view(static_cast<const char*>(data), size)
                         : std::string_view();
}

inline std::string error_text(const GError* error) {
  return error != nullptr ? error->message : "unknown failure";
}

}  // namespace kivo::shell::gtk

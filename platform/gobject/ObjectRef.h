#pragma once

#include <glib-object.h>

#include <cstddef>
#include <utility>

namespace kanvel::gobject {

// How a holder takes, drops and sinks a reference. GStreamer's objects have calls of their own
// that its tracers and refcount log see (platform/gstreamer/GstObjectRef.h).
struct GObjectReferences {
  static void ref(gpointer object) { g_object_ref(object); }
  static void unref(gpointer object) { g_object_unref(object); }
  static void sink(gpointer object) { g_object_ref_sink(object); }
};

// Takes over the reference a call handed out ("transfer full" or "transfer floating").
struct Adopt {};
inline constexpr Adopt adopt{};
// Takes a reference of its own to an object someone else owns ("transfer none").
struct AddRef {};
inline constexpr AddRef addRef{};

// One owned reference to a GObject-derived instance, dropped when the holder goes. Move-only, so
// that who owns the reference is never in doubt. A floating reference (a fresh widget, element or
// user message) is sunk on adoption: a holder that kept it floating would lose it to the first
// container that sinks it, and its own unref would then drop the container's.
template <class T, class References = GObjectReferences>
class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(std::nullptr_t) {}
  ObjectRef(T* object, Adopt) : object_(object) {
    if (object_ != nullptr && g_object_is_floating(object_)) References::sink(object_);
  }
  ObjectRef(T* object, AddRef) : object_(object) {
    if (object_ != nullptr) References::ref(object_);
  }
  ObjectRef(ObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ObjectRef& operator=(ObjectRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ObjectRef(const ObjectRef&) = delete;
  ObjectRef& operator=(const ObjectRef&) = delete;
  ~ObjectRef() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Hands the reference to the caller, for a call that takes it over.
  [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }

  void reset() {
    if (T* object = std::exchange(object_, nullptr)) References::unref(object);
  }

 private:
  T* object_ = nullptr;
};

}  // namespace kanvel::gobject

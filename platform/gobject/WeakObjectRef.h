#pragma once

#include "platform/gobject/ObjectRef.h"

#include <glib-object.h>

namespace kanvel::gobject {

// A weak reference to a GObject: it reads empty once the object is being disposed. Safe to read
// from any thread, like GWeakRef beneath it. Copyable, so it can be handed to several callbacks.
template <class T>
class WeakObjectRef {
 public:
  WeakObjectRef() { g_weak_ref_init(&ref_, nullptr); }
  explicit WeakObjectRef(T* object) { g_weak_ref_init(&ref_, object); }
  WeakObjectRef(const WeakObjectRef& other) {
    g_weak_ref_init(&ref_, nullptr);
    *this = other;
  }
  WeakObjectRef& operator=(const WeakObjectRef& other) {
    if (this != &other) {
      ObjectRef<T> strong = other.lock();
      g_weak_ref_set(&ref_, strong.get());
    }
    return *this;
  }
  ~WeakObjectRef() { g_weak_ref_clear(&ref_); }

  // A strong reference for as long as the caller needs the object, or none when it is gone.
  ObjectRef<T> lock() const {
    // g_weak_ref_get hands out a plain reference; adopting it would sink an object still floating.
    gpointer strong = g_weak_ref_get(&ref_);
    ObjectRef<T> held(static_cast<T*>(strong), addRef);
    if (strong != nullptr) g_object_unref(strong);
    return held;
  }

 private:
  mutable GWeakRef ref_;
};

}  // namespace kanvel::gobject

#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace kanvel::gobject {

// A value handed to a C callback as its user data. `make` moves it to the heap; the API that is
// given `destroy` (or `destroyClosure`, for a signal handler) frees it when it is done with the
// callback, and a one-shot callback (an async operation's finish) takes it back with `take`.
// A callback that may outlive its target carries a weak reference here: WeakRef on the main
// thread, std::weak_ptr where a streaming thread calls.
template <class T>
struct CallbackData {
  static gpointer make(T value) { return new T(std::move(value)); }
  static T& of(gpointer data) { return *static_cast<T*>(data); }
  static std::unique_ptr<T> take(gpointer data) { return std::unique_ptr<T>(static_cast<T*>(data)); }
  static void destroy(gpointer data) { delete static_cast<T*>(data); }
  static void destroyClosure(gpointer data, GClosure*) { destroy(data); }
};

}  // namespace kanvel::gobject

#pragma once

#include "platform/gobject/WeakObjectRef.h"

#include <glib-object.h>

#include <utility>

namespace kanvel::gobject {

// A handler connected to a signal of an object, disconnected when the connection goes. It holds
// the object weakly: an object disposed first has dropped its handlers already, and the
// connection then has nothing left to do. Data given with a destroy notify is freed exactly once,
// when the handler goes, whichever of the two ends it.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data,
                   GClosureNotify destroyData = nullptr, GConnectFlags flags = GConnectFlags(0))
      : instance_(G_OBJECT(instance)),
        handler_(g_signal_connect_data(instance, signal, callback, data, destroyData, flags)) {}
  SignalConnection(SignalConnection&& other) noexcept
      : instance_(other.instance_), handler_(std::exchange(other.handler_, 0)) {
    other.instance_ = {};
  }
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      instance_ = other.instance_;
      handler_ = std::exchange(other.handler_, 0);
      other.instance_ = {};
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  ~SignalConnection() { disconnect(); }

  bool connected() const {
    ObjectRef<GObject> instance = instance_.lock();
    return instance && handler_ != 0 && g_signal_handler_is_connected(instance.get(), handler_);
  }

  void disconnect() {
    const gulong handler = std::exchange(handler_, 0);
    ObjectRef<GObject> instance = instance_.lock();
    instance_ = {};
    if (instance && handler != 0 && g_signal_handler_is_connected(instance.get(), handler)) {
      g_signal_handler_disconnect(instance.get(), handler);
    }
  }

 private:
  WeakObjectRef<GObject> instance_;
  gulong handler_ = 0;
};

}  // namespace kanvel::gobject

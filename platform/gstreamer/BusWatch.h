#pragma once

#include "platform/gobject/MainLoopSource.h"
#include "platform/gstreamer/GstObjectRef.h"

#include <gst/gst.h>

#include <utility>

namespace kanvel::gstreamer {

// The watch of a bus in the thread-default main context of the thread that adds it, removed when
// the holder goes; it keeps the bus alive as long as it watches it. A bus has one watch at most,
// so removing it makes room for the next one.
class BusWatch {
 public:
  BusWatch() = default;
  // `destroyData`, when given, frees `data` once the watch is removed or ends on its own, and at
  // once when the bus refused the watch (it has one already), where GStreamer would keep nothing.
  BusWatch(GstBus* bus, GstBusFunc func, gpointer data, GDestroyNotify destroyData = nullptr) {
    const guint id = gst_bus_add_watch_full(bus, G_PRIORITY_DEFAULT, func, data, destroyData);
    if (id == 0) {
      if (destroyData != nullptr) destroyData(data);
      return;
    }
    source_ = gobject::MainLoopSource(id, g_main_context_get_thread_default());
    bus_ = GstObjectRef<GstBus>(bus, gobject::addRef);
  }
  BusWatch(BusWatch&&) noexcept = default;
  BusWatch& operator=(BusWatch&& other) noexcept {
    if (this != &other) {
      reset();
      source_ = std::move(other.source_);
      bus_ = std::move(other.bus_);
    }
    return *this;
  }
  ~BusWatch() { reset(); }

  // Added, and not ended by its function answering FALSE.
  explicit operator bool() const { return source_.active(); }

  void reset() {
    // Destroying the source is what gst_bus_remove_watch does; this one cannot remove a watch
    // that someone else added to the bus since.
    source_.reset();
    bus_.reset();
  }

 private:
  GstObjectRef<GstBus> bus_;
  gobject::MainLoopSource source_;
};

}  // namespace kanvel::gstreamer

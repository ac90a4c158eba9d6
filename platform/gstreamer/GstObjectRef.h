#pragma once

#include "platform/gobject/ObjectRef.h"

#include <gst/gst.h>

namespace kanvel::gstreamer {

// GStreamer's reference calls: the same counting as GObject's, seen by its refcount log and tracers.
struct GstObjectReferences {
  static void ref(gpointer object) { gst_object_ref(object); }
  static void unref(gpointer object) { gst_object_unref(object); }
  static void sink(gpointer object) { gst_object_ref_sink(object); }
};

// An owned reference to a GstObject (an element, a device, a bus, an allocator …).
template <class T>
using GstObjectRef = gobject::ObjectRef<T, GstObjectReferences>;

}  // namespace kanvel::gstreamer

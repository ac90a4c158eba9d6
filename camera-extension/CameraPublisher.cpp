#include "CameraPublisher.h"

#include "platform/cmio/CameraDevice.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kanvel::extension {
namespace {

constexpr const char* kLoopbackDriver = "v4l2 loopback";

GstCaps* frameCaps() {
  return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", "width", G_TYPE_INT, cmio::kFrameWidth,
                             "height", G_TYPE_INT, cmio::kFrameHeight, "framerate", GST_TYPE_FRACTION,
                             cmio::kFrameRate, 1, nullptr);
}

// appsrc → a queue that drops the oldest frame when the consumer lags → videoconvert (to what the
// device takes) → `sink`. Never blocks the extension's main loop: a reader that stalls loses
// frames, the other readers do not.
GstElement* makePipeline(GstElement* sink, GstElement** sourceOut) {
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* source = gst_element_factory_make("appsrc", "source");
  GstElement* queue = gst_element_factory_make("queue", nullptr);
  GstElement* converter = gst_element_factory_make("videoconvert", nullptr);
  if (!pipeline || !source || !queue || !sink || !converter) {
    for (GstElement* e : {pipeline, source, queue, sink, converter}) {
      if (e) gst_object_unref(gst_object_ref_sink(e));
    }
    return nullptr;
  }
  GstCaps* caps = frameCaps();
  g_object_set(source, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "block", FALSE,
               "max-bytes", static_cast<guint64>(3ull * cmio::kFrameWidth * cmio::kFrameHeight * 4), nullptr);
  gst_caps_unref(caps);
  g_object_set(queue, "leaky", 2, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time", guint64{0}, nullptr);
  gst_bin_add_many(GST_BIN(pipeline), source, queue, converter, sink, nullptr);
  if (!gst_element_link_many(source, queue, converter, sink, nullptr)) {
    gst_object_unref(pipeline);
    return nullptr;
  }
  *sourceOut = source;
  return pipeline;
}

}  // namespace

std::unique_ptr<CameraPublisher> CameraPublisher::start(GstElement* pipeline, std::string name, std::string& why) {
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ||
      gst_element_get_state(pipeline, nullptr, nullptr, 3 * GST_SECOND) == GST_STATE_CHANGE_FAILURE) {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    why = name + " did not start";
    return nullptr;
  }
  GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
  return std::unique_ptr<CameraPublisher>(new CameraPublisher(pipeline, source, std::move(name)));
}

std::unique_ptr<CameraPublisher> CameraPublisher::v4l2Loopback(const std::string& path, std::string& why) {
  GstElement* sink = gst_element_factory_make("v4l2sink", nullptr);
  if (!sink) {
    why = "the GStreamer v4l2sink element is not installed";
    return nullptr;
  }
  g_object_set(sink, "device", path.c_str(), "sync", FALSE, nullptr);
  GstElement* source = nullptr;
  GstElement* pipeline = makePipeline(sink, &source);
  if (!pipeline) {
    why = "the loopback pipeline could not be built";
    return nullptr;
  }
  return start(pipeline, path, why);
}

std::vector<std::string> CameraPublisher::findLoopbackDevices() {
  std::vector<std::string> devices;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("video", 0) != 0) continue;
    int fd = ::open(entry.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability capability{};
    if (::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0 &&
        std::string(reinterpret_cast<const char*>(capability.driver)) == kLoopbackDriver) {
      devices.push_back(entry.path().string());
    }
    ::close(fd);
  }
  std::sort(devices.begin(), devices.end());
  return devices;
}

CameraPublisher::~CameraPublisher() {
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  gst_object_unref(source_);
  gst_object_unref(pipeline_);
}

bool CameraPublisher::deliver(uint32_t, const cmio::SharedFrameBuffer& buffer, uint64_t, uint64_t) {
  GstBuffer* copy = gst_buffer_new_memdup(buffer.data(), buffer.size());
  gst_app_src_push_buffer(GST_APP_SRC(source_), copy);
  return false;
}

}  // namespace kanvel::extension

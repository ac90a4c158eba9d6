/*
 * Feeds frames from shared buffers into a GStreamer pipeline that ends in a v4l2 loopback device,
 * and finds such devices under /dev. The factory makes the sink, has the source, queue and
 * converter put in front of it, and hands the chain to `start`; a publisher exists only once that
 * has succeeded. Each delivery then copies one frame into the source, and destroying the publisher
 * stops the pipeline. A failure on the way yields null and a reason in `why`.
 */
#include "CameraPublisher.h"

#include "platform/cmio/CameraDevice.h"
#include "platform/gstreamer/GstObjectRef.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kanvel::extension {

using gstreamer::GstObjectRef;

// The pipeline and its source, which the frames are pushed into.
struct CameraPublisher::Pipeline {
  GstObjectRef<GstElement> pipeline;
  GstObjectRef<GstElement> source;
  // GStreamer wants an element in the NULL state before its last reference goes, and this body
  // runs before the members let go of theirs. It also covers a failed start, where the Pipeline is
  // dropped without ever reaching a publisher.
  ~Pipeline() {
    if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  }
};

namespace {

constexpr const char* kLoopbackDriver = "v4l2 loopback";

// The caller owns the returned caps. They must describe the shared buffers exactly, because the
// bytes are pushed as they are.
GstCaps* frameCaps() {
  return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", "width", G_TYPE_INT, cmio::kFrameWidth,
                             "height", G_TYPE_INT, cmio::kFrameHeight, "framerate", GST_TYPE_FRACTION,
                             cmio::kFrameRate, 1, nullptr);
}

// appsrc → a queue that drops the oldest frame when the consumer lags → videoconvert (to what the
// device takes) → `sink`. Never blocks the extension's main loop: a reader that stalls loses
// frames, the other readers do not.
// The pipeline that ends in `sink`; none when an element is missing or the chain does not link.
GstObjectRef<GstElement> makePipeline(GstElement* sink) {
  GstObjectRef<GstElement> pipeline(gst_pipeline_new(nullptr), gobject::adopt);
  const GstObjectRef<GstElement> source(gst_element_factory_make("appsrc", "source"), gobject::adopt);
  const GstObjectRef<GstElement> queue(gst_element_factory_make("queue", nullptr), gobject::adopt);
  const GstObjectRef<GstElement> converter(gst_element_factory_make("videoconvert", nullptr), gobject::adopt);
  if (!pipeline || !source || !queue || !converter) return nullptr;
  g_autoptr(GstCaps) caps = frameCaps();
  // The source stamps buffers itself as they arrive. With `block` off a push does not wait for
  // room; `max-bytes` is three BGRA frames' worth.
  g_object_set(source.get(), "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "block",
               FALSE, "max-bytes", static_cast<guint64>(3ull * cmio::kFrameWidth * cmio::kFrameHeight * 4), nullptr);
  // Leaky 2 drops the oldest buffer. The zeros switch off the byte and time limits, so the count
  // of two alone decides. `guint64{0}` has to keep its type: g_object_set reads variadic arguments
  // at the width of the property.
  g_object_set(queue.get(), "leaky", 2, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time", guint64{0},
               nullptr);
  // Linking needs the elements in a common bin, so they are added first.
  gst_bin_add_many(GST_BIN(pipeline.get()), source.get(), queue.get(), converter.get(), sink, nullptr);
  if (!gst_element_link_many(source.get(), queue.get(), converter.get(), sink, nullptr)) return nullptr;
  return pipeline;
}

}  // namespace

CameraPublisher::CameraPublisher(std::unique_ptr<Pipeline> pipeline, std::string name)
    : pipeline_(std::move(pipeline)), name_(std::move(name)) {}

std::unique_ptr<CameraPublisher> CameraPublisher::start(std::unique_ptr<Pipeline> pipeline, std::string name,
                                                        std::string& why) {
  GstElement* element = pipeline->pipeline.get();
  // A state change may finish later, on other threads, so the second call waits up to three
  // seconds for a late failure. Only an outright failure is refused; a change still under way
  // after that counts as started.
  if (gst_element_set_state(element, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ||
      gst_element_get_state(element, nullptr, nullptr, 3 * GST_SECOND) == GST_STATE_CHANGE_FAILURE) {
    why = name + " did not start";
    return nullptr;
  }
  // The name must match the one makePipeline gives its appsrc. The lookup returns a new reference,
  // which is taken over here.
  pipeline->source = GstObjectRef<GstElement>(gst_bin_get_by_name(GST_BIN(element), "source"), gobject::adopt);
  return std::unique_ptr<CameraPublisher>(new CameraPublisher(std::move(pipeline), std::move(name)));
}

std::unique_ptr<CameraPublisher> CameraPublisher::v4l2Loopback(const std::string& path, std::string& why) {
  const GstObjectRef<GstElement> sink(gst_element_factory_make("v4l2sink", nullptr), gobject::adopt);
  if (!sink) {
    why = "the GStreamer v4l2sink element is not installed";
    return nullptr;
  }
  // With `sync` off the sink writes a frame when it arrives instead of waiting for its timestamp.
  g_object_set(sink.get(), "device", path.c_str(), "sync", FALSE, nullptr);
  auto pipeline = std::make_unique<Pipeline>();
  pipeline->pipeline = makePipeline(sink.get());
  if (!pipeline->pipeline) {
    why = "the loopback pipeline could not be built";
    return nullptr;
  }
  return start(std::move(pipeline), path, why);
}

std::vector<std::string> CameraPublisher::findLoopbackDevices() {
  std::vector<std::string> devices;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename().string();
    // A match at position 0 is a prefix test: video0 and video10 pass.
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
  // Directory order is unspecified. The sort goes by text, so /dev/video10 comes before
  // /dev/video2.
  std::sort(devices.begin(), devices.end());
  return devices;
}

// Defined here because Pipeline is complete only in this file, and the unique_ptr needs the whole
// type to delete it.
CameraPublisher::~CameraPublisher() = default;

bool CameraPublisher::deliver(uint32_t, const cmio::SharedFrameBuffer& buffer, uint64_t, uint64_t) {
  // The source takes the copy over.
  gst_app_src_push_buffer(GST_APP_SRC(pipeline_->source.get()), gst_buffer_new_memdup(buffer.data(), buffer.size()));
  // False says the buffer is not kept, so no hold is counted for this reader.
  return false;
}

}  // namespace kanvel::extension

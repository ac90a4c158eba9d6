#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kanvel::testing {

// A plain GStreamer client of a frame server, built the way any other program would read it:
// shmsrc on the socket, the caps the server wrote beside it, an appsink.
class ShmFrameClient {
 public:
  struct Frame {
    int width = 0;
    int height = 0;
    std::string format;
    std::vector<uint8_t> bytes;
  };

  static std::string readCaps(const std::filesystem::path& capsPath) {
    std::ifstream stream(capsPath);
    std::string caps;
    std::getline(stream, caps);
    return caps;
  }

  ShmFrameClient(const std::filesystem::path& socketPath, const std::string& caps) {
    gst_init(nullptr, nullptr);
    const std::string description =
        "shmsrc socket-path=\"" + socketPath.string() + "\" is-live=true ! " + caps + " ! appsink name=sink sync=false";
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) g_error_free(error);
    if (pipeline_ == nullptr) return;
    sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
    started_ = gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  }
  ~ShmFrameClient() {
    if (sink_ != nullptr) gst_object_unref(sink_);
    if (pipeline_ != nullptr) {
      gst_element_set_state(pipeline_, GST_STATE_NULL);
      gst_object_unref(pipeline_);
    }
  }
  ShmFrameClient(const ShmFrameClient&) = delete;
  ShmFrameClient& operator=(const ShmFrameClient&) = delete;

  bool started() const { return started_; }

  // The server drops frames while no client is registered, and the client registers on the
  // server's own thread: offer frames until one arrives (a bounded number of attempts, no timing
  // asserted).
  std::optional<Frame> receive(const std::function<void()>& offerFrame, int attempts = 100) {
    if (!started_) return std::nullopt;
    for (int i = 0; i < attempts; ++i) {
      offerFrame();
      GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 100 * GST_MSECOND);
      if (sample != nullptr) return frameOf(sample);
    }
    return std::nullopt;
  }

 private:
  static Frame frameOf(GstSample* sample) {
    Frame frame;
    const GstStructure* structure = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    gst_structure_get_int(structure, "width", &frame.width);
    gst_structure_get_int(structure, "height", &frame.height);
    if (const char* format = gst_structure_get_string(structure, "format")) frame.format = format;
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      frame.bytes.assign(map.data, map.data + map.size);
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return frame;
  }

  GstElement* pipeline_ = nullptr;
  GstElement* sink_ = nullptr;
  bool started_ = false;
};

}  // namespace kanvel::testing

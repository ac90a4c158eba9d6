#include "PipeWireNode.h"

#include "platform/cmio/CameraDevice.h"
#include "platform/log/Log.h"

#include <pipewire/pipewire.h>
#include <spa/param/buffers.h>
#include <spa/param/format.h>
#include <spa/param/video/raw.h>
#include <spa/pod/builder.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kanvel::extension {
namespace {

constexpr const char* kLogCategory = "camera-extension";
constexpr uint32_t kStride = uint32_t{cmio::kFrameWidth} * 4;
constexpr uint32_t kFrameBytes = kStride * uint32_t{cmio::kFrameHeight};
// Enough for a reader that holds one buffer while the next is filled and a third is in flight.
constexpr int kNodeBuffers = 4;

// Built property by property: the variadic builders of the SPA headers misread their arguments
// when compiled as C++.
void intRange(spa_pod_builder& builder, uint32_t key, int32_t preferred, int32_t least, int32_t most) {
  spa_pod_frame choice;
  spa_pod_builder_prop(&builder, key, 0);
  spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Range, 0);
  spa_pod_builder_int(&builder, preferred);
  spa_pod_builder_int(&builder, least);
  spa_pod_builder_int(&builder, most);
  spa_pod_builder_pop(&builder, &choice);
}

void intValue(spa_pod_builder& builder, uint32_t key, int32_t value) {
  spa_pod_builder_prop(&builder, key, 0);
  spa_pod_builder_int(&builder, value);
}

// The one format of the camera, fixed: a reader that leaves its caps open gets it as well.
const spa_pod* videoFormat(spa_pod_builder& builder) {
  spa_pod_frame object;
  spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
  spa_pod_builder_prop(&builder, SPA_FORMAT_mediaType, 0);
  spa_pod_builder_id(&builder, SPA_MEDIA_TYPE_video);
  spa_pod_builder_prop(&builder, SPA_FORMAT_mediaSubtype, 0);
  spa_pod_builder_id(&builder, SPA_MEDIA_SUBTYPE_raw);
  spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_format, 0);
  spa_pod_builder_id(&builder, SPA_VIDEO_FORMAT_BGRA);
  spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_size, 0);
  spa_pod_builder_rectangle(&builder, uint32_t{cmio::kFrameWidth}, uint32_t{cmio::kFrameHeight});
  spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_framerate, 0);
  spa_pod_builder_fraction(&builder, uint32_t{cmio::kFrameRate}, 1);
  return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object));
}

const spa_pod* bufferParams(spa_pod_builder& builder) {
  spa_pod_frame object;
  spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
  intRange(builder, SPA_PARAM_BUFFERS_buffers, kNodeBuffers, 2, 8);
  intValue(builder, SPA_PARAM_BUFFERS_blocks, 1);
  intValue(builder, SPA_PARAM_BUFFERS_size, static_cast<int32_t>(kFrameBytes));
  intValue(builder, SPA_PARAM_BUFFERS_stride, static_cast<int32_t>(kStride));
  spa_pod_frame choice;
  spa_pod_builder_prop(&builder, SPA_PARAM_BUFFERS_dataType, 0);
  spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Flags, 0);
  spa_pod_builder_int(&builder, (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr));
  spa_pod_builder_pop(&builder, &choice);
  return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object));
}

const spa_pod* headerMeta(spa_pod_builder& builder) {
  spa_pod_frame object;
  spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta);
  spa_pod_builder_prop(&builder, SPA_PARAM_META_type, 0);
  spa_pod_builder_id(&builder, SPA_META_Header);
  intValue(builder, SPA_PARAM_META_size, static_cast<int32_t>(sizeof(spa_meta_header)));
  return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object));
}

}  // namespace

const pw_stream_events PipeWireNode::kStreamEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = [](void* self, pw_stream_state, pw_stream_state state, const char* error) {
    static_cast<PipeWireNode*>(self)->stateChanged(state, error);
  };
  events.param_changed = [](void* self, uint32_t id, const spa_pod* param) {
    if (id == SPA_PARAM_Format && param) static_cast<PipeWireNode*>(self)->formatChanged();
  };
  events.process = [](void* self) { static_cast<PipeWireNode*>(self)->process(); };
  return events;
}();

const pw_core_events PipeWireNode::kCoreEvents = [] {
  pw_core_events events{};
  events.version = PW_VERSION_CORE_EVENTS;
  events.error = [](void* self, uint32_t id, int, int res, const char* message) {
    static_cast<PipeWireNode*>(self)->coreError(id, res, message);
  };
  return events;
}();

const char* PipeWireNode::describe(Failure failure) {
  switch (failure) {
    case Failure::noDaemon: return "no PipeWire daemon is running";
    case Failure::streamFailed: return "PipeWire refused the node";
    case Failure::deviceUnavailable: return "the device socket did not answer";
  }
  return "";
}

PipeWireNode::PipeWireNode(std::string socketPath, int statusFd)
    : socketPath_(std::move(socketPath)),
      statusFd_(statusFd),
      streamListener_(std::make_unique<spa_hook>()),
      coreListener_(std::make_unique<spa_hook>()) {}

PipeWireNode::~PipeWireNode() {
  if (deviceSource_) pw_loop_destroy_source(pw_main_loop_get_loop(loop_), deviceSource_);
  if (stream_) pw_stream_destroy(stream_);
  if (core_) pw_core_disconnect(core_);
  if (context_) pw_context_destroy(context_);
  if (loop_) pw_main_loop_destroy(loop_);
}

int PipeWireNode::runChild(const std::string& socketPath, int statusFd) {
  pw_init(nullptr, nullptr);
  int status;
  {
    PipeWireNode node(socketPath, statusFd);
    if (auto failure = node.connect()) {
      node.report(std::string("failed ") + describe(*failure));
      status = *failure == Failure::noDaemon ? 2 : 1;
    } else {
      status = node.run();
    }
  }
  pw_deinit();
  return status;
}

void PipeWireNode::report(const std::string& line) {
  if (reported_ || statusFd_ < 0) return;
  reported_ = true;
  const std::string text = line + "\n";
  if (::write(statusFd_, text.data(), text.size()) < 0) {
    log::error(kLogCategory, "PipeWire publisher: the extension no longer listens");
  }
}

std::optional<PipeWireNode::Failure> PipeWireNode::connect() {
  loop_ = pw_main_loop_new(nullptr);
  if (!loop_) return Failure::streamFailed;
  context_ = pw_context_new(pw_main_loop_get_loop(loop_), nullptr, 0);
  if (!context_) return Failure::streamFailed;
  core_ = pw_context_connect(context_, nullptr, 0);
  if (!core_) return Failure::noDaemon;
  pw_core_add_listener(core_, coreListener_.get(), &kCoreEvents, this);

  pw_properties* props = pw_properties_new(
      PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
      PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_NODE_NAME, cmio::kVirtualCameraName, PW_KEY_NODE_DESCRIPTION,
      cmio::kVirtualCameraName, PW_KEY_NODE_NICK, cmio::kVirtualCameraName, nullptr);
  stream_ = pw_stream_new(core_, cmio::kVirtualCameraName, props);
  if (!stream_) return Failure::streamFailed;
  pw_stream_add_listener(stream_, streamListener_.get(), &kStreamEvents, this);

  uint8_t storage[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
  const spa_pod* params[] = {videoFormat(builder)};
  // No AUTOCONNECT: the node waits for readers instead of being linked to a sink.
  const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS);
  if (pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) return Failure::streamFailed;
  return std::nullopt;
}

int PipeWireNode::run() {
  pw_main_loop_run(loop_);
  return exitStatus_;
}

void PipeWireNode::stateChanged(int state, const char* error) {
  switch (static_cast<pw_stream_state>(state)) {
    case PW_STREAM_STATE_ERROR:
      log::error(kLogCategory, std::string("PipeWire node: ") + (error ? error : "error"));
      report(std::string("failed ") + describe(Failure::streamFailed));
      exitStatus_ = 1;
      pw_main_loop_quit(loop_);
      break;
    case PW_STREAM_STATE_UNCONNECTED:
      // The daemon went away; the extension starts a new publisher when one comes back.
      exitStatus_ = 1;
      pw_main_loop_quit(loop_);
      break;
    case PW_STREAM_STATE_PAUSED:
      report("ready");
      stopReading();
      break;
    case PW_STREAM_STATE_STREAMING:
      if (!startReading()) {
        exitStatus_ = 1;
        pw_main_loop_quit(loop_);
      }
      break;
    case PW_STREAM_STATE_CONNECTING: break;
  }
}

// The connection to the daemon broke (it stopped or restarted): this publisher ends, and the
// extension starts a new one that connects afresh.
void PipeWireNode::coreError(uint32_t id, int res, const char* message) {
  if (id != PW_ID_CORE || res != -EPIPE) return;
  log::error(kLogCategory, std::string("PipeWire node: the daemon went away") + (message ? std::string(": ") + message : ""));
  exitStatus_ = 1;
  pw_main_loop_quit(loop_);
}

void PipeWireNode::formatChanged() {
  uint8_t storage[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
  const spa_pod* params[] = {bufferParams(builder), headerMeta(builder)};
  pw_stream_update_params(stream_, params, 2);
}

// The device is read only while a reader streams the node: otherwise the extension would draw its
// placeholder for nobody.
bool PipeWireNode::startReading() {
  if (device_) return true;
  device_ = cmio::DeviceConnection::open(socketPath_);
  auto buffers = device_ ? device_->startSource() : std::nullopt;
  if (!buffers) {
    log::error(kLogCategory, std::string("PipeWire node: ") + describe(Failure::deviceUnavailable));
    device_.reset();
    return false;
  }
  buffers_ = std::move(*buffers);
  deviceSource_ = pw_loop_add_io(
      pw_main_loop_get_loop(loop_), device_->socket().fd(), SPA_IO_IN | SPA_IO_HUP | SPA_IO_ERR, false,
      [](void* self, int, uint32_t) { static_cast<PipeWireNode*>(self)->deviceReadable(); }, this);
  return true;
}

void PipeWireNode::stopReading() {
  if (deviceSource_) pw_loop_destroy_source(pw_main_loop_get_loop(loop_), deviceSource_);
  deviceSource_ = nullptr;
  // Closing the connection stops the stream and gives back every buffer this reader held.
  pending_.reset();
  buffers_.clear();
  device_.reset();
}

void PipeWireNode::dropPending() {
  if (!pending_ || !device_) return;
  cmio::CameraMessage release = cmio::CameraMessage::of(cmio::MessageType::releaseBuffer, cmio::kSourceStreamIndex);
  release.bufferIndex = *pending_;
  device_->socket().send(release);
  pending_.reset();
}

void PipeWireNode::deviceReadable() {
  bool fresh = false;
  for (;;) {
    cmio::ReceivedMessage message;
    const auto status = device_->socket().receive(message, std::chrono::milliseconds(0));
    if (status == cmio::ReceiveStatus::wouldBlock) break;
    if (status == cmio::ReceiveStatus::closed || status == cmio::ReceiveStatus::foreign) {
      log::error(kLogCategory, "PipeWire node: the device closed its socket");
      exitStatus_ = 1;
      pw_main_loop_quit(loop_);
      return;
    }
    if (message.message.type != cmio::MessageType::frame || message.message.bufferIndex >= buffers_.size()) continue;
    dropPending();
    pending_ = message.message.bufferIndex;
    pendingTimeNanos_ = message.message.timeNanos;
    fresh = true;
  }
  if (!fresh) return;
  // A driving node starts one graph cycle per frame; a node driven by another waits for its cycle.
  if (pw_stream_is_driving(stream_)) pw_stream_trigger_process(stream_);
}

void PipeWireNode::process() {
  if (!pending_) return;
  pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
  // Every node buffer is still with a reader: this frame is skipped, the next one may fit.
  if (!buffer) return;
  spa_data& data = buffer->buffer->datas[0];
  if (data.data && data.maxsize >= kFrameBytes) {
    std::memcpy(data.data, buffers_[*pending_]->data(), kFrameBytes);
    data.chunk->offset = 0;
    data.chunk->size = kFrameBytes;
    data.chunk->stride = static_cast<int32_t>(kStride);
  } else {
    data.chunk->size = 0;
  }
  if (auto* header = static_cast<spa_meta_header*>(
          spa_buffer_find_meta_data(buffer->buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
    header->flags = 0;
    header->offset = 0;
    header->pts = static_cast<int64_t>(pendingTimeNanos_);
    header->dts_offset = 0;
    header->seq = sequence_++;
  }
  pw_stream_queue_buffer(stream_, buffer);
  dropPending();
}

}  // namespace kanvel::extension

#include "video/VirtualCameraSink.h"

#include "platform/cmio/CameraDevice.h"
#include "platform/cmio/DeviceConnection.h"
#include "platform/gobject/ObjectRef.h"
#include "platform/log/Log.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace kanvel {
namespace {

constexpr const char* kLogCategory = "video";

class SocketChannel final : public VirtualCameraSink::Channel {
 public:
  explicit SocketChannel(std::unique_ptr<cmio::SinkStream> stream) : stream_(std::move(stream)) {}
  bool sendFrame(uint64_t sequence, uint64_t presentationTimeNanos) override {
    return stream_->sendFrame(sequence, presentationTimeNanos);
  }
  bool keepAlive() override { return stream_->keepAlive(); }
  bool connected() const override { return stream_->connected(); }
  std::optional<CameraReach> reach() const override {
    const auto description = stream_->latestDescription();
    if (!description) return std::nullopt;
    return CameraReach::fromDescription(description->publishers, description->status);
  }

 private:
  std::unique_ptr<cmio::SinkStream> stream_;
};

VirtualCameraSink::ChannelOpener socketOpener(std::string socketPath) {
  // Asked again every second while the destination waits for the service: the routing logs the
  // first failure of a run, with the refusal when there is one.
  return [socketPath](const cmio::SharedFrameBuffer& buffer, std::function<void()> onConsumed,
                      std::string& refusal) -> std::unique_ptr<VirtualCameraSink::Channel> {
    auto connection = cmio::DeviceConnection::open(socketPath);
    auto description = connection ? connection->describe() : std::nullopt;
    if (!description || description->name != cmio::kVirtualCameraName) {
      log::debug(kLogCategory, "no camera service serving \"" + std::string(cmio::kVirtualCameraName) + "\" answers at " + socketPath);
      return nullptr;
    }
    if (description->deviceID != cmio::kDeviceID) {
      refusal = "the camera service at " + socketPath + " serves another device than kanvel's";
      return nullptr;
    }
    if (description->streams.size() < 2) {
      refusal = "the camera service at " + socketPath + " offers no sink stream";
      return nullptr;
    }
    if (!connection->startSink(buffer)) {
      refusal = "the camera service at " + socketPath + " refused the sink stream";
      return nullptr;
    }
    return std::make_unique<SocketChannel>(
        std::make_unique<cmio::SinkStream>(std::move(connection), std::move(onConsumed), std::move(description)));
  };
}

VirtualCameraSink::ReachProbe socketProbe(std::string socketPath) {
  return [socketPath]() -> std::optional<CameraReach> {
    auto connection = cmio::DeviceConnection::open(socketPath);
    auto description = connection ? connection->describe() : std::nullopt;
    if (!description || description->name != cmio::kVirtualCameraName || description->deviceID != cmio::kDeviceID) {
      return std::nullopt;
    }
    return CameraReach::fromDescription(description->publishers, description->status);
  };
}

// Decoded pixels of a JPEG file, or none.
struct DecodedImage {
  gobject::ObjectRef<GdkPixbuf> pixbuf;
};

bool decodeJPEG(std::span<const uint8_t> bytes, DecodedImage& out) {
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("jpeg", nullptr);
  if (!loader) return false;
  const bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  out.pixbuf = gobject::ObjectRef<GdkPixbuf>(pixbuf, gobject::addRef);
  return bool(out.pixbuf);
}

}  // namespace

VirtualCameraSink::VirtualCameraSink(std::string socketPath, time::Clock& clock)
    : VirtualCameraSink(socketOpener(socketPath), clock, socketProbe(socketPath)) {}

VirtualCameraSink::VirtualCameraSink(ChannelOpener opener, time::Clock& clock, ReachProbe probe)
    : converter_(cmio::kFrameWidth, cmio::kFrameHeight), opener_(std::move(opener)), probe_(std::move(probe)), clock_(clock) {}

VirtualCameraSink::~VirtualCameraSink() { stop(); }

bool VirtualCameraSink::start() {
  if (isStreaming()) return true;
  stop();  // a channel whose device went away is closed before a new one opens
  startRefusal_.reset();
  if (!converter_.pixelBuffer()) {
    startRefusal_ = "the frame buffer shared with the camera service could not be made";
    return false;
  }
  // Opened outside the lock: the device's answers come on the channel's thread, which takes it.
  std::string refusal;
  auto channel = opener_(*converter_.pixelBuffer(), [this] { queueAltered(); }, refusal);
  if (!channel) {
    if (!refusal.empty()) startRefusal_ = std::move(refusal);
    return false;
  }
  {
    std::lock_guard guard(lock_);
    channel_ = std::move(channel);
    isStreaming_ = true;
    shouldEnqueue_ = true;
  }
  keepAlive_ = clock_.every(kKeepAliveInterval, [this] {
    if (channel_) channel_->keepAlive();
  });
  return true;
}

void VirtualCameraSink::stop() {
  keepAlive_.cancel();
  std::unique_ptr<Channel> channel;
  {
    std::lock_guard guard(lock_);
    channel = std::move(channel_);
    isStreaming_ = false;
    shouldEnqueue_ = false;
  }
  // Closed outside the lock: closing joins the channel's thread, which may be waiting for the lock
  // in queueAltered.
  channel.reset();
}

void VirtualCameraSink::queueAltered() {
  std::lock_guard guard(lock_);
  if (isStreaming_) shouldEnqueue_ = true;
}

bool VirtualCameraSink::readyForFrame() const {
  std::lock_guard guard(lock_);
  return isStreaming_ && shouldEnqueue_ && channel_ && channel_->connected();
}

bool VirtualCameraSink::isStreaming() const {
  std::lock_guard guard(lock_);
  return isStreaming_ && channel_ && channel_->connected();
}

std::optional<CameraReach> VirtualCameraSink::reach() const {
  std::lock_guard guard(lock_);
  if (!isStreaming_ || !channel_) return std::nullopt;
  return channel_->reach();
}

std::optional<CameraReach> VirtualCameraSink::probeReach() {
  // A streaming sink already hears the device at every keep-alive.
  if (auto streaming = reach()) return streaming;
  return probe_ ? probe_() : std::nullopt;
}

uint64_t VirtualCameraSink::nanos(time::MonotonicTime t) const {
  const double value = time::seconds(t) * 1e9;
  return value > 0 ? static_cast<uint64_t>(value) : 0;
}

bool VirtualCameraSink::takeGate() {
  std::lock_guard guard(lock_);
  return isStreaming_ && shouldEnqueue_ && channel_ && channel_->connected();
}

// The channel is only replaced by start and stop, on the same thread as this call, so it is used
// outside the lock; the device cannot answer a frame before it was sent.
bool VirtualCameraSink::send(const SampleBuffer& sample) {
  {
    std::lock_guard guard(lock_);
    if (!isStreaming_ || !shouldEnqueue_ || !channel_ || !channel_->connected()) return false;
    shouldEnqueue_ = false;
  }
  if (channel_->sendFrame(++sequence_, nanos(sample.presentationTime))) return true;
  // No answer will come for a frame the device never got: the slot is free again at once.
  std::lock_guard guard(lock_);
  if (isStreaming_) shouldEnqueue_ = true;
  return false;
}

bool VirtualCameraSink::enqueueRGBA(std::span<const uint8_t> bytes, int64_t width, int64_t height, bool mirror,
                                    bool flipVertical) {
  if (!takeGate()) return false;
  const time::MonotonicTime presentation = clock_.monotonicNow();
  if (width <= 0 || height <= 0 || width > (int64_t{1} << 20) || height > (int64_t{1} << 20)) return false;
  const uint64_t needed = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
  if (bytes.size() < needed) return false;
  if (width == converter_.outWidth() && height == converter_.outHeight()) {
    if (!converter_.permute(bytes.data(), flipVertical, mirror)) return false;
    return send(SampleBuffer{presentation});
  }
  const SourceImage image{bytes.data(), static_cast<int>(width), static_cast<int>(height), static_cast<size_t>(width) * 4, 4};
  auto sample = converter_.convert(image, flipVertical, presentation, mirror);
  return sample && send(*sample);
}

bool VirtualCameraSink::enqueueJPEG(std::span<const uint8_t> bytes, bool mirror) {
  if (!takeGate()) return false;
  const time::MonotonicTime presentation = clock_.monotonicNow();
  DecodedImage decoded;
  if (bytes.empty() || !decodeJPEG(bytes, decoded)) return false;
  GdkPixbuf* pixbuf = decoded.pixbuf.get();
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) return false;
  const SourceImage image{gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                          static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf)), gdk_pixbuf_get_n_channels(pixbuf)};
  auto sample = converter_.convert(image, false, presentation, mirror);
  return sample && send(*sample);
}

}  // namespace kanvel

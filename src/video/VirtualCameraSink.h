#pragma once

#include "video/FrameSinkPort.h"
#include "video/RGBABufferToSampleBufferConverter.h"

#include "platform/cmio/SharedFrameBuffer.h"
#include "platform/time/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace kanvel {

// Writes rendered avatar frames into the sink stream of the camera extension's device, one frame in
// flight: a frame is refused until the extension has taken the previous one out.
//
// While it streams it speaks to the device once a second, so that the device tells a slow renderer
// (whose last frame stays on the camera) from a hung application (whose camera shows the
// placeholder again).
//
// Main thread: start, stop and the enqueue operations. The device's "taken out" answers arrive on
// the channel's own thread; the lock guards what both touch.
class VirtualCameraSink final : public FrameSinkPort {
 public:
  static constexpr time::Seconds kKeepAliveInterval{1.0};

  // The link to a started sink stream.
  class Channel {
   public:
    virtual ~Channel() = default;
    // False when the frame could not be handed to the device.
    virtual bool sendFrame(uint64_t sequence, uint64_t presentationTimeNanos) = 0;
    // A word to the device that carries no frame; false when it could not be sent.
    virtual bool keepAlive() = 0;
    // False once the device closed the connection (it stopped, or was replaced).
    virtual bool connected() const = 0;
    // Which readers the device reaches, from its latest description (it answers each keep-alive).
    virtual std::optional<CameraReach> reach() const { return std::nullopt; }
  };
  // Starts the device's sink stream sharing `buffer`; `onConsumed` runs on the channel's thread
  // whenever the device took a frame out. None when the device is missing, or when it answered and
  // would not start the stream: then `refusal` says why.
  using ChannelOpener = std::function<std::unique_ptr<Channel>(const cmio::SharedFrameBuffer& buffer,
                                                               std::function<void()> onConsumed, std::string& refusal)>;
  // Asks the device which readers it reaches, without a stream; none when no device answers.
  using ReachProbe = std::function<std::optional<CameraReach>()>;

  // The device served at `socketPath`, frames stamped by `clock`.
  VirtualCameraSink(std::string socketPath, time::Clock& clock);
  VirtualCameraSink(ChannelOpener opener, time::Clock& clock, ReachProbe probe = {});
  ~VirtualCameraSink() override;
  VirtualCameraSink(const VirtualCameraSink&) = delete;
  VirtualCameraSink& operator=(const VirtualCameraSink&) = delete;

  // True when the sink stream runs (also when it ran already).
  bool start() override;
  void stop() override;
  // RGBA bytes, 4 a pixel, rows of width × 4 bytes, top row first unless flipVertical; extra bytes
  // are ignored. True when the frame went to the device.
  bool enqueueRGBA(std::span<const uint8_t> bytes, int64_t width, int64_t height, bool mirror,
                   bool flipVertical) override;
  // A JPEG file of any size, scaled to 1920×1080, never flipped.
  bool enqueueJPEG(std::span<const uint8_t> bytes, bool mirror) override;

  // Streaming and a frame may be enqueued now; read under the lock, as the routing needs both at once.
  bool readyForFrame() const override;
  // Started, and the device has not closed the connection since.
  bool isStreaming() const override;
  std::optional<CameraReach> reach() const override;
  std::optional<CameraReach> probeReach() override;
  std::optional<std::string> startRefusal() const override { return startRefusal_; }

 private:
  bool takeGate();
  bool send(const SampleBuffer& sample);
  void queueAltered();
  uint64_t nanos(time::MonotonicTime t) const;

  RGBABufferToSampleBufferConverter converter_;
  ChannelOpener opener_;
  ReachProbe probe_;
  time::Clock& clock_;
  std::unique_ptr<Channel> channel_;
  time::Timer keepAlive_;
  bool isStreaming_ = false;
  bool shouldEnqueue_ = false;
  uint64_t sequence_ = 0;
  std::optional<std::string> startRefusal_;  // main thread
  mutable std::mutex lock_;
};

}  // namespace kanvel

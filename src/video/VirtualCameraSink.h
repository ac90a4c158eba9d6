#pragma once

#include "video/FrameSinkPort.h"
#include "video/RGBABufferToSampleBufferConverter.h"

#include "platform/cmio/DeviceConnection.h"
#include "platform/cmio/SharedFrameBuffer.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/WeakFactory.h"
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
// Main thread: start, stop and the enqueue operations. The start's and the probes' questions to the
// service run on a thread of the sink's own; their answers come back on the main loop. The device's "taken out" answers arrive on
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
  // What opening the sink stream came to: a channel, or what the service did instead.
  struct Opened {
    std::unique_ptr<Channel> channel;
    CameraServiceAnswer answer;
  };
  // Starts the device's sink stream sharing `buffer`; `onConsumed` runs on the channel's thread
  // whenever the device took a frame out. `interruption` ends a wait for the device at once.
  using ChannelOpener = std::function<Opened(const cmio::SharedFrameBuffer& buffer, std::function<void()> onConsumed,
                                             cmio::Interruption& interruption)>;
  // Asks the device to describe itself, without a stream.
  using ReachProbe = std::function<CameraServiceAnswer(cmio::Interruption& interruption)>;
  // Where the questions run: `aside` on a thread of the sink's own (the real device, which may never
  // answer), `inPlace` at once inside the call (doubles that answer at once).
  enum class Questions { aside, inPlace };

  // The device served at `socketPath`, frames stamped by `clock`.
  VirtualCameraSink(std::string socketPath, time::Clock& clock);
  VirtualCameraSink(ChannelOpener opener, time::Clock& clock, ReachProbe probe = {}, Questions questions = Questions::inPlace);
  ~VirtualCameraSink() override;
  VirtualCameraSink(const VirtualCameraSink&) = delete;
  VirtualCameraSink& operator=(const VirtualCameraSink&) = delete;

  void start(StartDone done) override;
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
  void probe(ProbeDone done) override;

 private:
  // Runs `question` aside (or in place) and `answered` with its result on the main loop.
  void ask(std::function<void()> question);
  void adopt(Opened opened, const StartDone& done);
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
  // Main thread. A start's answer belongs to the run it was asked for: a stop begins a new one.
  uint64_t run_ = 0;
  bool starting_ = false;
  CameraServiceAnswer lastAnswer_;
  // Ends the waits of the run's start (at its stop) and of every probe (at destruction).
  std::shared_ptr<cmio::Interruption> startInterruption_ = std::make_shared<cmio::Interruption>();
  std::shared_ptr<cmio::Interruption> probeInterruption_ = std::make_shared<cmio::Interruption>();
  mutable std::mutex lock_;
  // Last but the weak factory: destroyed (joined) before the members its questions use.
  std::unique_ptr<platform::SerialQueue> questions_;
  WeakFactory<VirtualCameraSink> weak_{this};
};

}  // namespace kanvel

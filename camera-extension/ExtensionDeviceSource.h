#pragma once

#include "FramePool.h"
#include "SourceReader.h"

#include "platform/log/Log.h"
#include "platform/time/Clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kanvel::extension {

// The device "kanvel Camera": its frame pool, the moving placeholder while no application frames
// arrive, and the forwarding of sink frames to the readers of the source stream. Runs on the
// extension's main loop; the flags are atomic because readers of the device state (status and the
// publishers' threads) may look at them from elsewhere.
class ExtensionDeviceSource {
 public:
  static constexpr int kWhiteStripeHeight = 10;
  // A sender that has neither sent a frame nor said a word on its connection for this long has
  // stopped (a hung application): the placeholder comes back, so a reader never freezes on its last
  // frame. A sender that is only slow (a loaded machine renders one frame a second) keeps its last
  // frame on the stream, since its connection speaks once a second (see senderAlive).
  static constexpr time::Seconds kSenderSilence{3.0};
  // The placeholder's per-frame line is written for the first frame and then once every this many.
  static constexpr uint64_t kFrameLogInterval = 300;
  // A reader holding this many frames gets no further one until it gives one back, so a client
  // that stalls or never releases leaves the rest of the pool to the other readers.
  static constexpr std::size_t kMostHeldByOneReader = 2;

  using LogSink = std::function<void(log::Level, const std::string&)>;

  explicit ExtensionDeviceSource(time::Clock& clock, LogSink logSink = {});
  ExtensionDeviceSource(const ExtensionDeviceSource&) = delete;
  ExtensionDeviceSource& operator=(const ExtensionDeviceSource&) = delete;

  void startStreaming(SourceReader& reader);
  void stopStreaming(SourceReader& reader);
  void startSinkStreaming();
  void stopSinkStreaming();
  // Takes the application's frame out of the sink: copied into a pool buffer and sent to every
  // reader, stamped with the time of forwarding; dropped while nobody reads the source stream.
  void consumeSinkFrame(const cmio::SharedFrameBuffer& sinkBuffer);
  // The application writing the sink spoke on its connection: it is alive, though perhaps slow.
  void senderAlive();
  // While the application's frames flow, the device keeps the last one: a reader that missed it
  // (it joined since, or held too many frames when it came) gets it at the next tick, so a slow
  // sender's picture reaches every reader without waiting for its next frame.
  void release(SourceReader& reader, uint32_t index);

  // One placeholder frame (the timer calls it 30 times a second while the stream has readers).
  void tick();

  uint32_t streamingCount() const { return streamingCounter_.load(); }
  bool sinking() const { return sinking_.load(); }
  bool hasSinkFrame() const { return hasSinkFrame_.load(); }
  bool timerRunning() const { return timer_.isActive(); }
  uint32_t stripeStartRow() const { return whiteStripeStartRow_; }
  bool poolValid() const { return pool_.valid(); }
  int poolBufferFd(uint32_t index) { return pool_.buffer(index).fd(); }

 private:
  bool applicationFramesFlowing() const;
  void drawPlaceholder(cmio::SharedFrameBuffer& buffer);
  // Sends buffer `index` to every reader that may take one more; how many keep it.
  int distribute(uint32_t index, uint64_t sequence, bool applicationFrame);
  bool deliver(SourceReader& reader, uint32_t index, uint64_t sequence, uint64_t now, bool applicationFrame);
  void keepLastSinkFrame(uint32_t index, uint64_t sequence);
  void offerLastSinkFrame();
  void dropLastSinkFrame();
  uint64_t hostTimeNanos() const;
  void write(log::Level level, const std::string& message) const;

  time::Clock& clock_;
  LogSink logSink_;
  FramePool pool_;
  std::vector<SourceReader*> readers_;
  std::map<SourceReader*, std::multiset<uint32_t>> held_;
  // The sequence of the last application frame each reader received.
  std::map<SourceReader*, uint64_t> sinkFrameSeen_;
  std::optional<uint32_t> lastSinkFrame_;
  uint64_t lastSinkSequence_ = 0;
  std::atomic<bool> sinking_{false};
  std::atomic<bool> hasSinkFrame_{false};
  std::atomic<uint32_t> streamingCounter_{0};
  // The last frame or word from the sink's application.
  time::MonotonicTime lastSenderSign_{};
  time::Timer timer_;
  uint32_t whiteStripeStartRow_ = 0;
  bool whiteStripeIsAscending_ = false;
  uint64_t sequence_ = 0;
  uint64_t placeholderFrames_ = 0;
  uint64_t poolMisses_ = 0;
};

}  // namespace kanvel::extension

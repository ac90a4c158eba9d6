#pragma once

#include "video/CameraReach.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace kanvel {

// How a start of the sink came out: whether the stream runs, and what the service did.
struct SinkStart {
  bool ok = false;
  CameraServiceAnswer answer;
  bool operator==(const SinkStart&) const = default;
};

// What the routing needs of the virtual-camera sink. Main thread. The questions to the camera
// service are asked off the main loop (a service that answers nothing must not freeze the window):
// their answers come back on it, never inside the call that asked.
class FrameSinkPort {
 public:
  using StartDone = std::function<void(const SinkStart&)>;
  using ProbeDone = std::function<void(const CameraServiceAnswer&)>;

  virtual ~FrameSinkPort() = default;
  // `done` runs once the stream runs or the start failed; at once when it runs already. A stop
  // before the answer drops the start: `done` never runs then.
  virtual void start(StartDone done) = 0;
  virtual void stop() = 0;
  // The sink streams and may take a frame now (read together under the sink's lock).
  virtual bool readyForFrame() const = 0;
  // Started and still connected to its device: false after a failed start, after a stop, and once
  // the device went away under a running sink (it stopped, or an install replaced it).
  virtual bool isStreaming() const = 0;
  // `bytes` is read only during the call: the sink keeps no reference to it.
  virtual bool enqueueRGBA(std::span<const uint8_t> bytes, int64_t width, int64_t height, bool mirror,
                           bool flipVertical) = 0;
  virtual bool enqueueJPEG(std::span<const uint8_t> bytes, bool mirror) = 0;
  // Which readers the device reaches, as it last said; none while not streaming or before it said.
  virtual std::optional<CameraReach> reach() const { return std::nullopt; }
  // Asks the service to describe itself without starting the sink stream; `done` gets what it did.
  virtual void probe(ProbeDone done) { done(CameraServiceAnswer{}); }
};

}  // namespace kanvel

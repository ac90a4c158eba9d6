#pragma once

#include "video/CameraReach.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kanvel {

// What the routing needs of the virtual-camera sink. Main thread.
class FrameSinkPort {
 public:
  virtual ~FrameSinkPort() = default;
  virtual bool start() = 0;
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
  // Which readers the device reaches, asked of it now without starting the sink stream; none when
  // no device answers.
  virtual std::optional<CameraReach> probeReach() { return std::nullopt; }
  // Why the last start failed, when that is a fault: a camera service answered and would not take
  // the stream (it serves another device, offers no sink stream, or refused it), or the sink could
  // not make its frame buffer. None after a start that found no service at all, which is how the
  // sink waits for a service that is not installed or still starting.
  virtual std::optional<std::string> startRefusal() const { return std::nullopt; }
};

}  // namespace kanvel

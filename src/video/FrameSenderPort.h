#pragma once

#include "video/FrameBytes.h"

#include <optional>
#include <string>

namespace kanvel {

// What the routing needs of the NDI and frame-sharing senders. Main thread.
class FrameSenderPort {
 public:
  virtual ~FrameSenderPort() = default;
  // The name the settings give, read afresh before every start.
  virtual std::string preferredName() const = 0;
  // Afterwards lastError() is none exactly when the sender runs.
  virtual void start(const std::string& name) = 0;
  virtual void stop() = 0;
  virtual std::optional<std::string> lastError() const = 0;
  // True when the frame was taken for sending.
  virtual bool sendRGBA(const FrameBytes& bytes, int64_t width, int64_t height, bool flipVertical, bool mirror) = 0;
};

}  // namespace kanvel

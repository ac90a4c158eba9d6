#pragma once

#include "platform/cmio/SharedFrameBuffer.h"

#include <cstdint>

namespace kanvel::extension {

// One reader of the source stream: a connected application, the PipeWire node or a loopback device.
class SourceReader {
 public:
  virtual ~SourceReader() = default;
  // Hands over the frame in pool buffer `index`. True when the reader keeps the buffer until it
  // gives it back; false when it is done with it on return (it copied the pixels or failed).
  virtual bool deliver(uint32_t index, const cmio::SharedFrameBuffer& buffer, uint64_t sequence,
                       uint64_t hostTimeNanos) = 0;
};

}  // namespace kanvel::extension

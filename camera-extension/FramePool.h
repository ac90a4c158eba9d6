#pragma once

#include "platform/cmio/SharedFrameBuffer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kanvel::extension {

// The frame buffers of the source stream. A buffer handed to readers is not written again until
// every reader that kept it has given it back, so nobody reads a frame while the next is drawn into
// it; when all are taken the frame is skipped instead.
class FramePool {
 public:
  // At least three: one being drawn, one being read, one in flight between them.
  static constexpr std::size_t kBufferCount = 4;

  FramePool(int width, int height);

  bool valid() const { return buffers_.size() == kBufferCount; }
  // A buffer nobody holds, or none.
  std::optional<uint32_t> acquire();
  // `holders` readers kept buffer `index`; with zero it is free at once.
  void hold(uint32_t index, int holders);
  void release(uint32_t index);

  cmio::SharedFrameBuffer& buffer(uint32_t index) { return *buffers_[index]; }
  std::size_t size() const { return buffers_.size(); }
  int holders(uint32_t index) const { return holders_[index]; }

 private:
  std::vector<std::unique_ptr<cmio::SharedFrameBuffer>> buffers_;
  std::vector<int> holders_;
  // Set between acquire and hold, so a second acquire does not hand out the buffer being drawn.
  std::vector<bool> drawing_;
};

}  // namespace kanvel::extension

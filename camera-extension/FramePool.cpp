#include "FramePool.h"

namespace kanvel::extension {

FramePool::FramePool(int width, int height) {
  for (std::size_t i = 0; i < kBufferCount; ++i) {
    auto buffer = cmio::SharedFrameBuffer::create(width, height);
    if (!buffer) {
      buffers_.clear();
      break;
    }
    buffers_.push_back(std::move(buffer));
  }
  holders_.assign(buffers_.size(), 0);
  drawing_.assign(buffers_.size(), false);
}

std::optional<uint32_t> FramePool::acquire() {
  for (uint32_t i = 0; i < buffers_.size(); ++i) {
    if (holders_[i] == 0 && !drawing_[i]) {
      drawing_[i] = true;
      return i;
    }
  }
  return std::nullopt;
}

void FramePool::hold(uint32_t index, int holders) {
  if (index >= buffers_.size()) return;
  drawing_[index] = false;
  holders_[index] += holders;
}

void FramePool::release(uint32_t index) {
  if (index < buffers_.size() && holders_[index] > 0) --holders_[index];
}

}  // namespace kanvel::extension

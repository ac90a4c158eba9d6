#pragma once

#include "platform/cmio/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kanvel::cmio {

// One BGRA frame in anonymous shared memory (memfd) that another process maps through its file
// descriptor. Rows are exactly width × 4 bytes.
class SharedFrameBuffer {
 public:
  static std::unique_ptr<SharedFrameBuffer> create(int width, int height);
  // Maps a buffer another process created; none when the memory is smaller than the frame.
  static std::unique_ptr<SharedFrameBuffer> map(UniqueFd fd, int width, int height, bool writable);
  ~SharedFrameBuffer();
  SharedFrameBuffer(const SharedFrameBuffer&) = delete;
  SharedFrameBuffer& operator=(const SharedFrameBuffer&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  int width() const { return width_; }
  int height() const { return height_; }
  size_t bytesPerRow() const { return static_cast<size_t>(width_) * 4; }
  size_t size() const { return bytesPerRow() * static_cast<size_t>(height_); }
  int fd() const { return fd_.get(); }

 private:
  SharedFrameBuffer(UniqueFd fd, uint8_t* data, int width, int height)
      : fd_(std::move(fd)), data_(data), width_(width), height_(height) {}

  UniqueFd fd_;
  uint8_t* data_;
  int width_;
  int height_;
};

}  // namespace kanvel::cmio

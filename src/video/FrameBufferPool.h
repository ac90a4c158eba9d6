#pragma once

#include "video/FrameBytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kanvel {

// Frame-sized buffers used again instead of made afresh: a new 8 MB buffer is memory the kernel has
// to hand over and zero page by page, which for every frame cost about as much as copying the frame.
// A buffer shared with the outputs comes back here when the last of them lets go of it (on whatever
// thread that is); the pool keeps a few and frees the rest. Thread-safe.
class FrameBufferPool : public std::enable_shared_from_this<FrameBufferPool> {
 public:
  static std::shared_ptr<FrameBufferPool> create(std::size_t kept = 4);

  // The pool of the avatar renderer's frames on their way to the outputs.
  static const std::shared_ptr<FrameBufferPool>& frames();

  // An empty buffer; its memory is a kept buffer's when one of at least `bytes` is there.
  std::vector<uint8_t> take(std::size_t bytes);
  // A buffer handed back directly.
  void give(std::vector<uint8_t> buffer);
  // `buffer` shared with the outputs; it comes back to the pool when they are done with it.
  FrameBytes share(std::vector<uint8_t> buffer);

  std::size_t keptCount() const;

 private:
  explicit FrameBufferPool(std::size_t kept) : limit_(kept) {}

  const std::size_t limit_;
  mutable std::mutex lock_;
  std::vector<std::vector<uint8_t>> kept_;
};

}  // namespace kanvel

#include "video/FrameBufferPool.h"

namespace kanvel {

std::shared_ptr<FrameBufferPool> FrameBufferPool::create(std::size_t kept) {
  return std::shared_ptr<FrameBufferPool>(new FrameBufferPool(kept));
}

const std::shared_ptr<FrameBufferPool>& FrameBufferPool::frames() {
  static const std::shared_ptr<FrameBufferPool> pool = create();
  return pool;
}

std::vector<uint8_t> FrameBufferPool::take(std::size_t bytes) {
  std::lock_guard guard(lock_);
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    // Not a buffer much larger than asked for: it would hold memory a smaller frame does not need.
    if (it->capacity() >= bytes && it->capacity() <= 2 * bytes) {
      std::vector<uint8_t> buffer = std::move(*it);
      kept_.erase(it);
      buffer.clear();
      return buffer;
    }
  }
  return {};
}

void FrameBufferPool::give(std::vector<uint8_t> buffer) {
  if (buffer.capacity() == 0) return;
  std::lock_guard guard(lock_);
  if (kept_.size() < limit_) kept_.push_back(std::move(buffer));
}

FrameBytes FrameBufferPool::share(std::vector<uint8_t> buffer) {
  auto* held = new std::vector<uint8_t>(std::move(buffer));
  std::shared_ptr<const std::vector<uint8_t>> keeper(held, [pool = weak_from_this()](const std::vector<uint8_t>* bytes) {
    auto* owned = const_cast<std::vector<uint8_t>*>(bytes);
    if (auto alive = pool.lock()) alive->give(std::move(*owned));
    delete owned;
  });
  return std::make_shared<const FrameMemory>(std::span<const uint8_t>(*held), std::move(keeper));
}

std::size_t FrameBufferPool::keptCount() const {
  std::lock_guard guard(lock_);
  return kept_.size();
}

}  // namespace kanvel

/*
 * Lays out planar images in one aligned block of memory and lets a pool pass such blocks from a
 * released buffer to the next. The layout is worked out from format and size before memory is
 * taken, and an empty layout makes both factories return null. A buffer owns its block but refers
 * to its pool weakly, so its destructor either returns the block or, when the pool is gone, frees
 * it. The idle list is guarded by a mutex and the lock count is atomic.
 */
#include "platform/video/PixelBuffer.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace kanvel::platform {

namespace {

// Rows start on cache-line boundaries, which the vectorised conversions rely on for speed.
constexpr size_t kRowAlignment = 64;

// Rounds up to a multiple of 64: 64 stays 64, while 65 becomes (65 + 63) / 64 * 64 = 128.
size_t alignUp(size_t value) { return (value + kRowAlignment - 1) / kRowAlignment * kRowAlignment; }

// Planes follow one another, and an offset is the total before its plane, so it stays a multiple
// of 64. A 101 × 51 '420f' image has 51 luma rows of 128 bytes (6528), then 26 chroma rows of 128,
// 9856 bytes in all.
std::vector<PlaneLayout> layoutFor(uint32_t pixelFormat, int width, int height, size_t& totalBytes) {
  std::vector<PlaneLayout> planes;
  totalBytes = 0;
  if (width <= 0 || height <= 0) return planes;
  auto add = [&](int planeWidth, int planeHeight, int bytesPerSample) {
    PlaneLayout plane{planeWidth, planeHeight, bytesPerSample, alignUp(static_cast<size_t>(planeWidth) * bytesPerSample),
                      totalBytes};
    totalBytes += plane.bytesPerRow * static_cast<size_t>(planeHeight);
    planes.push_back(plane);
  };
  if (pixelFormat == kPixelFormat420f || pixelFormat == kPixelFormat420v) {
    add(width, height, 1);
    // Odd sizes round the chroma plane up so that the last column and row keep a chroma sample.
    add((width + 1) / 2, (height + 1) / 2, 2);
  } else if (pixelFormat == kPixelFormatBGRA) {
    add(width, height, 4);
  }
  return planes;
}

}  // namespace

std::string fourCharCodeString(uint32_t code) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
  return text;
}

struct PixelBuffer::Storage {
  // aligned_alloc expects a size that is a multiple of the alignment, hence the second rounding
  // here.
  explicit Storage(size_t size) : size(size), bytes(static_cast<uint8_t*>(std::aligned_alloc(kRowAlignment, alignUp(size)))) {
    if (!bytes) throw std::bad_alloc();
  }
  ~Storage() { std::free(bytes); }
  size_t size;
  uint8_t* bytes;
};

PixelBuffer::PixelBuffer(uint32_t pixelFormat, int width, int height, std::vector<PlaneLayout> planes,
                         std::unique_ptr<Storage> storage)
    : pixelFormat_(pixelFormat), width_(width), height_(height), planes_(std::move(planes)), storage_(std::move(storage)) {}

PixelBuffer::~PixelBuffer() {
  // Locking the weak pointer keeps the pool alive during the hand-over. A buffer from
  // PixelBuffer::create has no pool, so its storage is freed with the member.
  if (auto pool = pool_.lock()) pool->recycle(std::move(storage_));
}

std::shared_ptr<PixelBuffer> PixelBuffer::create(uint32_t pixelFormat, int width, int height) {
  size_t total = 0;
  auto planes = layoutFor(pixelFormat, width, height, total);
  if (planes.empty()) return nullptr;
  return std::shared_ptr<PixelBuffer>(
      new PixelBuffer(pixelFormat, width, height, std::move(planes), std::make_unique<Storage>(total)));
}

void PixelBuffer::lock(LockMode) { lockCount_.fetch_add(1); }

bool PixelBuffer::unlock(LockMode) {
  int current = lockCount_.load();
  // A failed exchange reloads the count, so competing unlocks retry and cannot take it below zero,
  // as a plain decrement could.
  while (current > 0) {
    if (lockCount_.compare_exchange_weak(current, current - 1)) return true;
  }
  return false;
}

uint8_t* PixelBuffer::baseAddressOfPlane(size_t plane) {
  if (!isLocked() || plane >= planes_.size()) return nullptr;
  return storage_->bytes + planes_[plane].offset;
}

const uint8_t* PixelBuffer::baseAddressOfPlane(size_t plane) const {
  return const_cast<PixelBuffer*>(this)->baseAddressOfPlane(plane);
}

struct PixelBufferPool::Idle {
  std::mutex mutex;
  std::vector<std::unique_ptr<PixelBuffer::Storage>> storages;
};

std::shared_ptr<PixelBufferPool> PixelBufferPool::create(uint32_t pixelFormat, int width, int height,
                                                         size_t minimumBufferCount) {
  size_t total = 0;
  // Checking the layout once here lets makeBuffer count on a usable format and size.
  if (layoutFor(pixelFormat, width, height, total).empty()) return nullptr;
  return std::shared_ptr<PixelBufferPool>(new PixelBufferPool(pixelFormat, width, height, minimumBufferCount));
}

PixelBufferPool::PixelBufferPool(uint32_t pixelFormat, int width, int height, size_t minimumBufferCount)
    : pixelFormat_(pixelFormat), width_(width), height_(height), keepCount_(minimumBufferCount),
      idle_(std::make_shared<Idle>()) {}

std::shared_ptr<PixelBuffer> PixelBufferPool::makeBuffer() {
  size_t total = 0;
  auto planes = layoutFor(pixelFormat_, width_, height_, total);
  std::unique_ptr<PixelBuffer::Storage> storage;
  {
    std::lock_guard lock(idle_->mutex);
    if (!idle_->storages.empty()) {
      storage = std::move(idle_->storages.back());
      idle_->storages.pop_back();
    }
  }
  // Allocation happens after the mutex is released. A recycled block fits because the pool has one
  // format and size; its old pixels are not cleared.
  if (!storage) storage = std::make_unique<PixelBuffer::Storage>(total);
  std::shared_ptr<PixelBuffer> buffer(new PixelBuffer(pixelFormat_, width_, height_, std::move(planes), std::move(storage)));
  buffer->pool_ = weak_from_this();
  return buffer;
}

size_t PixelBufferPool::idleCount() const {
  std::lock_guard lock(idle_->mutex);
  return idle_->storages.size();
}

// A block that is not kept is freed with the parameter: with a minimum of 3, five buffers released
// together leave three idle blocks.
void PixelBufferPool::recycle(std::unique_ptr<PixelBuffer::Storage> storage) {
  std::lock_guard lock(idle_->mutex);
  // Beyond the kept minimum the memory goes back to the system, so a burst does not pin memory.
  if (idle_->storages.size() < keepCount_) idle_->storages.push_back(std::move(storage));
}

}  // namespace kanvel::platform

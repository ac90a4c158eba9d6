#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kanvel::platform {

// Four-character pixel-format codes, packed big-end first like the codes cameras and trackers name.
constexpr uint32_t fourCharCode(const char (&code)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

// 8-bit bi-planar Y'CbCr 4:2:0 (NV12 layout): full range and video range.
inline constexpr uint32_t kPixelFormat420f = fourCharCode("420f");
inline constexpr uint32_t kPixelFormat420v = fourCharCode("420v");
// 8-bit B, G, R, A in memory order.
inline constexpr uint32_t kPixelFormatBGRA = fourCharCode("BGRA");

std::string fourCharCodeString(uint32_t code);

// Planes and their geometry for a pixel format; empty for a format this layer does not know.
struct PlaneLayout {
  int width = 0;   // in samples of the plane (chroma pairs count as one)
  int height = 0;
  int bytesPerSample = 0;
  size_t bytesPerRow = 0;
  size_t offset = 0;
};

class PixelBufferPool;

// A planar image in one allocation, shared by reference (std::shared_ptr) between the stages a frame
// travels through. Plane memory is reachable only while the buffer is locked, so that a stage never
// reads a buffer another stage is still filling; locks nest and count.
class PixelBuffer {
 public:
  enum class LockMode { readWrite, readOnly };

  // A fresh buffer, or null when the format is unknown or the size is not positive.
  static std::shared_ptr<PixelBuffer> create(uint32_t pixelFormat, int width, int height);

  ~PixelBuffer();
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  uint32_t pixelFormat() const { return pixelFormat_; }
  int width() const { return width_; }
  int height() const { return height_; }
  size_t planeCount() const { return planes_.size(); }
  int widthOfPlane(size_t plane) const { return plane < planes_.size() ? planes_[plane].width : 0; }
  int heightOfPlane(size_t plane) const { return plane < planes_.size() ? planes_[plane].height : 0; }
  size_t bytesPerRowOfPlane(size_t plane) const { return plane < planes_.size() ? planes_[plane].bytesPerRow : 0; }

  void lock(LockMode mode = LockMode::readWrite);
  // Returns false when the buffer was not locked (an unbalanced unlock is refused, not counted).
  bool unlock(LockMode mode = LockMode::readWrite);
  bool isLocked() const { return lockCount_.load() > 0; }

  // Null while the buffer is unlocked or for a plane it does not have.
  uint8_t* baseAddressOfPlane(size_t plane);
  const uint8_t* baseAddressOfPlane(size_t plane) const;

 private:
  friend class PixelBufferPool;
  struct Storage;
  PixelBuffer(uint32_t pixelFormat, int width, int height, std::vector<PlaneLayout> planes,
              std::unique_ptr<Storage> storage);

  uint32_t pixelFormat_;
  int width_;
  int height_;
  std::vector<PlaneLayout> planes_;
  std::unique_ptr<Storage> storage_;
  std::atomic<int> lockCount_{0};
  std::weak_ptr<PixelBufferPool> pool_;
};

// Keeps the plane memory of released buffers of one format and size and hands it out again, so that
// a steady frame stream allocates nothing after its first few frames.
class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
 public:
  static std::shared_ptr<PixelBufferPool> create(uint32_t pixelFormat, int width, int height,
                                                 size_t minimumBufferCount = 3);

  std::shared_ptr<PixelBuffer> makeBuffer();

  uint32_t pixelFormat() const { return pixelFormat_; }
  int width() const { return width_; }
  int height() const { return height_; }
  size_t idleCount() const;

 private:
  friend class PixelBuffer;
  PixelBufferPool(uint32_t pixelFormat, int width, int height, size_t minimumBufferCount);
  void recycle(std::unique_ptr<PixelBuffer::Storage> storage);

  uint32_t pixelFormat_;
  int width_;
  int height_;
  size_t keepCount_;
  struct Idle;
  std::shared_ptr<Idle> idle_;
};

// Locks for the scope of a block.
class PixelBufferLock {
 public:
  PixelBufferLock(PixelBuffer& buffer, PixelBuffer::LockMode mode) : buffer_(buffer), mode_(mode) { buffer_.lock(mode_); }
  ~PixelBufferLock() { buffer_.unlock(mode_); }
  PixelBufferLock(const PixelBufferLock&) = delete;
  PixelBufferLock& operator=(const PixelBufferLock&) = delete;

 private:
  PixelBuffer& buffer_;
  PixelBuffer::LockMode mode_;
};

}  // namespace kanvel::platform

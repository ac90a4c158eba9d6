#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kanvel {

// A rendered frame's bytes and what keeps them: a buffer of its own, or the shared-memory slot the
// page's web process wrote the frame into, which goes back to the page when the last holder lets go.
class FrameMemory {
 public:
  FrameMemory(std::span<const uint8_t> bytes, std::shared_ptr<const void> keeper)
      : bytes_(bytes), keeper_(std::move(keeper)) {}

  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
  std::shared_ptr<const void> keeper_;
};

// A frame shared (never copied) between the routing and a sender's queue.
using FrameBytes = std::shared_ptr<const FrameMemory>;

// `bytes` as a frame that owns them.
inline FrameBytes frameBytesOf(std::vector<uint8_t> bytes) {
  auto held = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  return std::make_shared<const FrameMemory>(std::span<const uint8_t>(*held), held);
}

// width × height × 4, or none when either is negative or the count does not fit.
inline std::optional<size_t> rgbaByteCount(int64_t width, int64_t height) {
  if (width < 0 || height < 0) return std::nullopt;
  const auto w = static_cast<uint64_t>(width);
  const auto h = static_cast<uint64_t>(height);
  constexpr uint64_t kLimit = static_cast<uint64_t>(INT64_MAX);
  if (w != 0 && h > kLimit / 4 / w) return std::nullopt;
  const uint64_t count = w * h * 4;
  if (count > SIZE_MAX) return std::nullopt;
  return static_cast<size_t>(count);
}

// A frame a sender can take: at least one pixel each way, a size and a row stride (width × 4) that
// fit 32-bit signed values, and at least width × height × 4 bytes (more are ignored).
inline bool isSendableRGBA(const FrameBytes& bytes, int64_t width, int64_t height) {
  if (width < 1 || height < 1 || width > INT32_MAX / 4 || height > INT32_MAX) return false;
  const auto needed = rgbaByteCount(width, height);
  return bytes && needed && bytes->size() >= *needed;
}

}  // namespace kanvel

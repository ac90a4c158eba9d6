#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kanvel {

// A rendered frame's bytes, shared (never copied) between the routing and a sender's queue.
using FrameBytes = std::shared_ptr<const std::vector<uint8_t>>;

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

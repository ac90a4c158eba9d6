#pragma once

#include <cstdint>

namespace kanvel::platform {

// A rational time stamp (value / timescale seconds), the shape frame times and frame durations
// travel in. `flags` marks a valid time; `epoch` tells apart times of restarted clocks.
struct MediaTime {
  static constexpr uint32_t kValid = 1;

  int64_t value = 0;
  int32_t timescale = 0;
  uint32_t flags = 0;
  int64_t epoch = 0;

  static constexpr MediaTime make(int64_t value, int32_t timescale) { return {value, timescale, kValid, 0}; }
  static constexpr MediaTime invalid() { return {}; }

  bool isValid() const { return (flags & kValid) != 0 && timescale > 0; }
  double seconds() const { return isValid() ? static_cast<double>(value) / timescale : 0.0; }

  // Exact comparison of two valid times (cross-multiplied in 128 bits, no rounding).
  int compare(const MediaTime& other) const {
    const __int128 lhs = static_cast<__int128>(value) * other.timescale;
    const __int128 rhs = static_cast<__int128>(other.value) * timescale;
    return lhs < rhs ? -1 : (lhs > rhs ? 1 : 0);
  }

  bool operator==(const MediaTime&) const = default;
};

}  // namespace kanvel::platform

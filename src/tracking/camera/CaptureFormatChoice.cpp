/*
 * Holds the stateless rules for choosing how a camera captures. A stored string gives a preset, a
 * preset gives a target size, a size gives an index into a format list, and rate ranges give one
 * frame duration. Where nothing can be chosen from a list, the result is empty and the caller has
 * to handle it.
 */
#include "tracking/camera/CaptureFormatChoice.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace kanvel {

using platform::MediaTime;
using platform::capture::CaptureFormat;
using platform::capture::FrameRateRange;

namespace {
constexpr double kMaximumFrameRate = 30.0;
// A range topping out this little above the target runs at its own fastest rate rather than a
// computed duration a hair away from it.
constexpr double kFrameRateSlack = 0.05;
}  // namespace

std::pair<int, int> targetSize(CaptureResolutionPreset preset) {
  switch (preset) {
    case CaptureResolutionPreset::hd720:
      return {1280, 720};
    case CaptureResolutionPreset::hd1080:
      return {1920, 1080};
    case CaptureResolutionPreset::vga:
      break;
  }
  // Shared by vga and by a value outside the enumerators.
  return {640, 480};
}

CaptureResolutionPreset presetFromStoredRaw(const std::string& raw) {
  const auto preset = enumFromRaw<CaptureResolutionPreset>(raw);
  return preset.value_or(CaptureResolutionPreset::vga);
}

std::optional<size_t> chooseFormat(const std::vector<CaptureFormat>& formats, int targetWidth, int targetHeight) {
  auto nearest = [&](bool largeEnoughOnly) -> std::optional<size_t> {
    std::optional<size_t> best;
    long bestDistance = std::numeric_limits<long>::max();
    for (size_t i = 0; i < formats.size(); ++i) {
      const auto& format = formats[i];
      if (largeEnoughOnly && (format.width < targetWidth || format.height < targetHeight)) continue;
      const long distance = std::labs(static_cast<long>(format.width) - targetWidth) +
                            std::labs(static_cast<long>(format.height) - targetHeight);
      if (distance < bestDistance) {
        bestDistance = distance;
        best = i;
      }
    }
    return best;
  };
  // Size comes before distance: for 1280×720, a 1920×1080 format (640 + 360 = 1000) beats a
  // 1024×720 one (256), which the first pass skips as too narrow.
  if (auto candidate = nearest(true)) return candidate;
  return nearest(false);
}

std::optional<MediaTime> frameRateLockDuration(const std::vector<FrameRateRange>& ranges) {
  const FrameRateRange* best = nullptr;
  for (const auto& range : ranges)
    if (!best || range.maxFrameRate > best->maxFrameRate) best = &range;
  // Written as a negation so that a NaN maximum is turned away along with zero and negative ones.
  if (!best || !(best->maxFrameRate > 0)) return std::nullopt;
  const double target = std::min(best->maxFrameRate, kMaximumFrameRate);
  // A maximum of 30.03 ends here, since 29.98 <= 30, as does any slower range such as 25; only
  // maxima above about 30.05 go on.
  if (best->maxFrameRate - kFrameRateSlack <= target) return best->minFrameDuration;
  // The target is 30 by now, so this gives 1,000,000 / 30,000,000, or 1/30 s, and the timescale
  // fits 32 bits.
  const long long scaled = std::max(1LL, std::llround(target * 1'000'000.0));
  MediaTime duration = MediaTime::make(1'000'000, static_cast<int32_t>(scaled));
  // Keeps the duration inside the range's own limits, ignoring an invalid one.
  if (best->minFrameDuration.isValid() && duration.compare(best->minFrameDuration) < 0) duration = best->minFrameDuration;
  if (best->maxFrameDuration.isValid() && duration.compare(best->maxFrameDuration) > 0) duration = best->maxFrameDuration;
  return duration;
}

}  // namespace kanvel

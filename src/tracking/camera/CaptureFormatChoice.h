#pragma once

#include "platform/capture/CaptureDevice.h"
#include "settings/AppEnumerations.h"

#include <optional>
#include <utility>
#include <vector>

namespace kanvel {

// The capture size a resolution preset asks for.
std::pair<int, int> targetSize(CaptureResolutionPreset preset);

// The preset a stored raw value names: the two larger presets by their exact raw values, else VGA.
CaptureResolutionPreset presetFromStoredRaw(const std::string& raw);

// The format nearest to W × H by |w − W| + |h − H| among the formats at least that large, else
// among all; the earlier format wins a tie. None only for a camera without formats.
std::optional<size_t> chooseFormat(const std::vector<platform::capture::CaptureFormat>& formats, int targetWidth,
                                   int targetHeight);

// The frame duration that locks a format at 30 frames per second or below, taken from the range
// with the highest maximum rate (the first of equals). None when the format has no usable range.
std::optional<platform::MediaTime> frameRateLockDuration(const std::vector<platform::capture::FrameRateRange>& ranges);

}  // namespace kanvel

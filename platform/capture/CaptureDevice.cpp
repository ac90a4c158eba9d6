/*
 * Builds frame-rate ranges from rational rates and picks the preferred camera from a list.
 */
#include "platform/capture/CaptureDevice.h"

namespace kanvel::platform::capture {

FrameRateRange frameRateRange(int minNumerator, int minDenominator, int maxNumerator, int maxDenominator) {
  FrameRateRange range;
  range.minFrameRate = minDenominator > 0 ? static_cast<double>(minNumerator) / minDenominator : 0;
  range.maxFrameRate = maxDenominator > 0 ? static_cast<double>(maxNumerator) / maxDenominator : 0;
  // A duration is the inverse of a rate, so numerator and denominator swap: 30000/1001 frames per
  // second becomes 1001/30000 s.
  range.minFrameDuration = MediaTime::make(maxDenominator, maxNumerator);
  range.maxFrameDuration = MediaTime::make(minDenominator, minNumerator);
  return range;
}

}  // namespace kanvel::platform::capture

namespace kanvel::platform::capture {

const CaptureDevice* choosePreferredCamera(const std::vector<CaptureDevice>& devices, const std::string& userPreferredID) {
  const CaptureDevice* firstReal = nullptr;
  const CaptureDevice* firstBuiltIn = nullptr;
  for (const auto& device : devices) {
    if (device.isSample) continue;
    // The user's pick wins at once, even after a built-in camera was seen. The pointer refers into
    // devices, so it is valid only while that vector is unchanged.
    if (!userPreferredID.empty() && device.uniqueID == userPreferredID) return &device;
    if (!firstReal) firstReal = &device;
    if (!firstBuiltIn && device.bus == DeviceBus::platform) firstBuiltIn = &device;
  }
  return firstBuiltIn ? firstBuiltIn : firstReal;
}

}  // namespace kanvel::platform::capture

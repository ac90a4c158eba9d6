#pragma once

#include "platform/video/MediaTime.h"

#include <string>
#include <vector>

namespace kanvel::platform::capture {

// Which way a camera looks; Linux reports it for no camera, so it is inferred from the bus.
enum class DevicePosition { unspecified, front, back };

// Where a camera hangs: the SoC's own bus (a laptop's built-in camera), USB, or neither (the sample).
enum class DeviceBus { platform, usb, other };

struct FrameRateRange {
  double minFrameRate = 0;
  double maxFrameRate = 0;
  MediaTime minFrameDuration;  // 1 / maxFrameRate
  MediaTime maxFrameDuration;  // 1 / minFrameRate

  bool operator==(const FrameRateRange&) const = default;
};

// One format a camera offers; `mediaType` names the wire form ("video/x-raw:YUY2", "image/jpeg").
struct CaptureFormat {
  int width = 0;
  int height = 0;
  std::string mediaType;
  std::vector<FrameRateRange> frameRateRanges;

  bool operator==(const CaptureFormat&) const = default;
};

struct CaptureDevice {
  std::string uniqueID;
  std::string localizedName;
  DeviceBus bus = DeviceBus::other;
  DevicePosition position = DevicePosition::unspecified;
  // Phones used as cameras exist only on another platform; kept so the mapping stays one rule.
  bool isContinuityCamera = false;
  // The sample device plays a clip; it is never the system's preferred camera.
  bool isSample = false;
  std::vector<CaptureFormat> formats;

  bool operator==(const CaptureDevice&) const = default;
};

// Frame-rate range from a rational rate num/den frames per second (a fixed rate has min = max).
FrameRateRange frameRateRange(int minNumerator, int minDenominator, int maxNumerator, int maxDenominator);

}  // namespace kanvel::platform::capture

namespace kanvel::platform::capture {

// Linux has no system-wide preferred camera, so this layer keeps one: the user's last pick while it
// is listed, else the first camera on the platform bus, else the first real camera. The sample
// device is never preferred, so automatic selection always takes a real camera when there is one.
const CaptureDevice* choosePreferredCamera(const std::vector<CaptureDevice>& devices, const std::string& userPreferredID);

}  // namespace kanvel::platform::capture

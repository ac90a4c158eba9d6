#pragma once

#include "tracking/records/VectorTypes.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kanvel {

struct TrackingSnapshot;

// One frame's VMC messages, encoded back to back; `ends[i]` is the end offset of message i.
struct VMCBlendFrame {
  std::vector<uint8_t> bytes;
  std::vector<size_t> ends;

  bool operator==(const VMCBlendFrame&) const = default;
};

inline constexpr std::string_view kVMCBlendValueAddress = "/VMC/Ext/Blend/Val";
inline constexpr std::string_view kVMCBlendApplyAddress = "/VMC/Ext/Blend/Apply";

// The receiver's spelling of a tracker name: normalised, first letter capitalised ("EyeBlinkLeft").
std::string vmcBlendName(const std::string& trackerName);

// A blendshape value in 0..1: above 1.5 in magnitude it is a percentage; NaN counts as 1.
float vmcNormalizedUnit(float value);

// Capitalised ARKit-style names ("EyeBlinkLeft") to values in 0..1, always with "TongueOut" taken
// from the snapshot's tongue field. The map's order is byte order, the order the messages go out in.
std::map<std::string, float> blendshapeUnits(const TrackingSnapshot& snapshot);

// One "/VMC/Ext/Blend/Val" message per name in map order, then "/VMC/Ext/Bone/Pos" for "Head" with
// `headRotation` (VMCHeadBone.h), then "/VMC/Ext/Blend/Apply": the receiver shows the face and the
// head of one frame together. A sender keeps a VMCBlendFrameEncoder instead, which gives the same
// bytes without the map.
VMCBlendFrame encodeBlendFrame(const std::map<std::string, float>& units, const Quatf& headRotation);

}  // namespace kanvel

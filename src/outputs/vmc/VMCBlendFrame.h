#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kanvel {

struct TrackingSnapshot;

// One frame's VMC messages, encoded back to back; `ends[i]` is the end offset of message i.
struct VMCBlendFrame {
  std::vector<uint8_t> bytes;
  std::vector<size_t> ends;
};

// A blendshape value in 0..1: above 1.5 in magnitude it is a percentage; NaN counts as 1.
float vmcNormalizedUnit(float value);

// Capitalised ARKit-style names ("EyeBlinkLeft") to values in 0..1, always with "TongueOut" taken
// from the snapshot's tongue field. The map's order is byte order, the order the messages go out in.
std::map<std::string, float> blendshapeUnits(const TrackingSnapshot& snapshot);

// One "/VMC/Ext/Blend/Val" message per name in map order, then "/VMC/Ext/Blend/Apply".
VMCBlendFrame encodeBlendFrame(const std::map<std::string, float>& units);

}  // namespace kanvel

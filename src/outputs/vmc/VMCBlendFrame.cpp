#include "outputs/vmc/VMCBlendFrame.h"

#include "outputs/vmc/OSCEncoder.h"
#include "outputs/vmc/VMCHeadBone.h"
#include "tracking/records/FaceKitBlendshapeUtil.h"
#include "tracking/records/TrackingSnapshot.h"

#include <cmath>

namespace kanvel {
namespace {

// Tracker names are ASCII; a first byte outside it is left alone rather than guessed at.
void capitalizeFirst(std::string& name) {
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
}

}  // namespace

std::string vmcBlendName(const std::string& trackerName) {
  std::string name = FaceKitBlendshapeUtil::normalizeFaceKitName(trackerName);
  capitalizeFirst(name);
  return name;
}

float vmcNormalizedUnit(float value) {
  float v = value;
  if (std::fabs(v) > 1.5f) v = v / 100.0f;
  v = std::isnan(v) ? 1.0f : std::min(v, 1.0f);
  return v < 0.0f ? 0.0f : v;
}

std::map<std::string, float> blendshapeUnits(const TrackingSnapshot& snapshot) {
  std::map<std::string, float> units;
  for (const auto& shape : snapshot.blendshapes) {
    units[vmcBlendName(shape.name)] = vmcNormalizedUnit(shape.value);
  }
  units["TongueOut"] = vmcNormalizedUnit(snapshot.tongueOut);
  return units;
}

VMCBlendFrame encodeBlendFrame(const std::map<std::string, float>& units, const Quatf& headRotation) {
  VMCBlendFrame frame;
  // 20 address + 4 tags + about 16 name + 4 value bytes per message, 68 for the head, 28 for apply.
  frame.bytes.reserve(units.size() * 44 + 68 + 28);
  frame.ends.reserve(units.size() + 2);
  for (const auto& [name, value] : units) {
    OSCEncoder::appendOscString(frame.bytes, kVMCBlendValueAddress);
    OSCEncoder::appendOscString(frame.bytes, ",sf");
    OSCEncoder::appendOscString(frame.bytes, name);
    OSCEncoder::appendFloat32(frame.bytes, value);
    frame.ends.push_back(frame.bytes.size());
  }
  const std::vector<OSCEncoder::Arg> head = {std::string(kVMCHeadBoneName), 0.0f, 0.0f, 0.0f,
                                             headRotation.x, headRotation.y, headRotation.z, headRotation.w};
  OSCEncoder::appendMessage(frame.bytes, kVMCBonePositionAddress, head);
  frame.ends.push_back(frame.bytes.size());
  OSCEncoder::appendMessage(frame.bytes, kVMCBlendApplyAddress, {});
  frame.ends.push_back(frame.bytes.size());
  return frame;
}

}  // namespace kanvel

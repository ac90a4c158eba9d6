#include "outputs/vmc/VMCBlendFrameEncoder.h"

#include "outputs/vmc/OSCEncoder.h"
#include "outputs/vmc/VMCHeadBone.h"
#include "tracking/records/TrackingSnapshot.h"

#include <map>
#include <string>

namespace kanvel {
namespace {

const std::vector<uint8_t>& applyMessage() {
  static const std::vector<uint8_t> bytes = OSCEncoder::message(kVMCBlendApplyAddress, {});
  return bytes;
}

}  // namespace

const VMCBlendFrame& VMCBlendFrameEncoder::encode(const TrackingSnapshot& snapshot) {
  if (!planKey_.matches(snapshot)) preparePlan(snapshot);
  // In snapshot order, so that of two names for one message the later one counts.
  for (size_t i = 0; i < messageOf_.size(); ++i) {
    values_[messageOf_[i]] = vmcNormalizedUnit(snapshot.blendshapes[i].value);
  }
  values_[tongueMessage_] = vmcNormalizedUnit(snapshot.tongueOut);

  frame_.bytes.clear();
  frame_.ends.clear();
  size_t begin = 0;
  for (size_t m = 0; m < values_.size(); ++m) {
    frame_.bytes.insert(frame_.bytes.end(), prefixes_.begin() + static_cast<std::ptrdiff_t>(begin),
                        prefixes_.begin() + static_cast<std::ptrdiff_t>(prefixEnds_[m]));
    begin = prefixEnds_[m];
    OSCEncoder::appendFloat32(frame_.bytes, values_[m]);
    frame_.ends.push_back(frame_.bytes.size());
  }
  appendHeadBoneMessage(frame_.bytes, snapshot);
  frame_.ends.push_back(frame_.bytes.size());
  const auto& apply = applyMessage();
  frame_.bytes.insert(frame_.bytes.end(), apply.begin(), apply.end());
  frame_.ends.push_back(frame_.bytes.size());
  return frame_;
}

void VMCBlendFrameEncoder::preparePlan(const TrackingSnapshot& snapshot) {
  // The messages go out in the byte order of their names, each name once.
  std::map<std::string, uint32_t> order;
  std::vector<std::string> keys;
  keys.reserve(snapshot.blendshapes.size());
  for (const BlendshapeValue& shape : snapshot.blendshapes) {
    keys.push_back(vmcBlendName(shape.name));
    order.emplace(keys.back(), 0);
  }
  order.emplace("TongueOut", 0);
  uint32_t next = 0;
  prefixes_.clear();
  prefixEnds_.clear();
  for (auto& [name, index] : order) {
    index = next++;
    OSCEncoder::appendOscString(prefixes_, kVMCBlendValueAddress);
    OSCEncoder::appendOscString(prefixes_, ",sf");
    OSCEncoder::appendOscString(prefixes_, name);
    prefixEnds_.push_back(prefixes_.size());
  }
  messageOf_.clear();
  for (const std::string& key : keys) messageOf_.push_back(order.at(key));
  tongueMessage_ = order.at("TongueOut");
  values_.assign(order.size(), 0.0f);
  constexpr size_t kHeadMessageBytes = 68;
  frame_.bytes.reserve(prefixes_.size() + 4 * order.size() + kHeadMessageBytes + applyMessage().size());
  frame_.ends.reserve(order.size() + 2);
  planKey_.remember(snapshot);
}

}  // namespace kanvel

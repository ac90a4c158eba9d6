/*
 * Fills one value per receiver field from a snapshot and has the packet encoder write them into a
 * reused buffer. The name lookup is kept as a plan of field indexes, rebuilt when the key no
 * longer matches the snapshot.
 */
#include "outputs/ifacialmocap/IFacialMocapFrameEncoder.h"

#include "outputs/ifacialmocap/IFacialMocapPacketEncoder.h"
#include "tracking/records/TrackingSnapshot.h"

#include <algorithm>

namespace kanvel {

static_assert(IFacialMocapPacketEncoder::kNames.back() == "tongueOut", "the tongue field comes last");

const std::string& IFacialMocapFrameEncoder::encode(const TrackingSnapshot& snapshot,
                                                    IFacialMocapDataVersion version) {
  namespace Encoder = IFacialMocapPacketEncoder;
  // The loop below indexes the snapshot's blendshapes by plan position, so the plan must fit this
  // snapshot first.
  if (!planKey_.matches(snapshot)) preparePlan(snapshot);
  std::array<float, Encoder::kNames.size()> values{};
  // In snapshot order, so that of two names for one field the later one counts.
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i] < 0) continue;
    values[static_cast<size_t>(fields_[i])] = Encoder::normalizedValue(snapshot.blendshapes[i].value);
  }
  // Written after the loop, so the snapshot's own tongue value overrides a blendshape of that
  // name.
  values.back() = Encoder::normalizedValue(snapshot.tongueOut);
  packet_.clear();
  Encoder::appendPacket(packet_, values, snapshot, version);
  return packet_;
}

void IFacialMocapFrameEncoder::preparePlan(const TrackingSnapshot& snapshot) {
  namespace Encoder = IFacialMocapPacketEncoder;
  fields_.clear();
  fields_.reserve(snapshot.blendshapes.size());
  for (const BlendshapeValue& shape : snapshot.blendshapes) {
    const std::string name = Encoder::toIFacialName(shape.name);
    const auto found = std::find(Encoder::kNames.begin(), Encoder::kNames.end(), name);
    // The 52 fields have indexes 0 to 51, which fit int8_t and leave -1 free for unknown names.
    fields_.push_back(found == Encoder::kNames.end() ? int8_t{-1}
                                                     : static_cast<int8_t>(found - Encoder::kNames.begin()));
  }
  planKey_.remember(snapshot);
}

}  // namespace kanvel

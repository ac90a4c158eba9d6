#include "pipeline/ExpressionRemapper.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kanvel::ExpressionRemapper {

namespace {

struct Entry {
  std::string_view id;
  const MappingChannel* channel;
};

// An id-to-channel lookup built once per call: entries sorted by id, the later channel kept for a
// repeated id. Sorting a flat array costs less per frame than filling a hash table of ~56 nodes.
class ChannelLookup {
 public:
  explicit ChannelLookup(const std::vector<MappingChannel>& channels) {
    entries_.reserve(channels.size());
    for (const MappingChannel& channel : channels) entries_.push_back({channel.id, &channel});
    // Stable, so that among equal ids the profile's order survives and the last one can be kept.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (kept > 0 && entries_[kept - 1].id == entries_[i].id) entries_[kept - 1] = entries_[i];
      else entries_[kept++] = entries_[i];
    }
    entries_.resize(kept);
  }

  // The enabled channel for `id`, or none.
  const MappingChannel* enabled(std::string_view id) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                     [](const Entry& e, std::string_view key) { return e.id < key; });
    if (it == entries_.end() || it->id != id || !it->channel->enabled) return nullptr;
    return it->channel;
  }

 private:
  std::vector<Entry> entries_;
};

void remap(float& value, const MappingChannel* channel) {
  if (channel) value = channel->evaluate(value);
}

}  // namespace

TrackingSnapshot apply(const TrackingSnapshot& snapshot, const ExpressionMappingProfile& profile) {
  TrackingSnapshot result = snapshot;
  if (profile.channels.empty()) return result;
  const ChannelLookup lookup(profile.channels);
  for (BlendshapeValue& blendshape : result.blendshapes) remap(blendshape.value, lookup.enabled(blendshape.name));
  remap(result.tongueOut, lookup.enabled("tongueOut"));
  remap(result.angleYaw, lookup.enabled("angleYaw"));
  remap(result.anglePitch, lookup.enabled("anglePitch"));
  remap(result.angleRoll, lookup.enabled("angleRoll"));
  return result;
}

float rawValue(std::string_view id, const TrackingSnapshot& snapshot) {
  if (id == "tongueOut") return snapshot.tongueOut;
  if (id == "angleYaw") return snapshot.angleYaw;
  if (id == "anglePitch") return snapshot.anglePitch;
  if (id == "angleRoll") return snapshot.angleRoll;
  for (const BlendshapeValue& blendshape : snapshot.blendshapes) {
    if (blendshape.name == id) return blendshape.value;
  }
  return 0;
}

}  // namespace kanvel::ExpressionRemapper

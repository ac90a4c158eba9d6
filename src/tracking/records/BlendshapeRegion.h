#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kanvel {

template <class Channel>
struct BlendshapeRegionGroup;

// The nine face regions the mapping editors group their channels into, in anatomical order. A
// region is identified by its raw value 0..8.
class BlendshapeRegion {
 public:
  enum Case : int { head = 0, eyes, brows, jaw, mouth, nose, cheeks, tongue, other };

  constexpr BlendshapeRegion(Case value) : value_(value) {}
  constexpr operator Case() const { return value_; }

  // No region for a raw value outside 0..8.
  static std::optional<BlendshapeRegion> fromRawValue(int rawValue);
  constexpr int rawValue() const { return value_; }
  static const std::array<BlendshapeRegion, 9>& allCases();

  // "blendshape.group.<case>": the key of its title in the string tables, which views look up.
  std::string_view titleKey() const;

  // Sorts a blendshape, head or eye input name into its region by prefix; the tongue test runs
  // before the others, so a name holding "tongue" anywhere is tongue.
  static BlendshapeRegion classify(std::string_view name);

  // Position of `id` in the fixed display order of 73 input names (exact spelling), or none.
  static std::optional<size_t> displayRank(std::string_view id);

  // The display order inside a group: by rank (unlisted ids after all listed ones), then by a
  // Finder-like comparison of the ids (case-insensitive, digit runs by numeric value) that never
  // depends on the process locale. Returns whether `a` goes strictly before `b`.
  static bool displaysBefore(std::string_view a, std::string_view b);

  template <class Channel>
  using Group = BlendshapeRegionGroup<Channel>;

  // The groups of the given ids as positions into `ids`: only non-empty groups, in case order,
  // each sorted stably by displaysBefore.
  static std::vector<Group<size_t>> groupedIndices(std::span<const std::string_view> ids);

  // Groups channels (any record with a string `id`, such as MappingChannel) by the region of their
  // id, in case order, each group in display order; channels that compare equal keep input order.
  template <class Channel>
  static std::vector<Group<Channel>> groupedChannels(const std::vector<Channel>& channels);

 private:
  Case value_;
};

// One region with its channels in display order.
template <class Channel>
struct BlendshapeRegionGroup {
  BlendshapeRegion region;
  std::vector<Channel> channels;
};

template <class Channel>
std::vector<BlendshapeRegion::Group<Channel>> BlendshapeRegion::groupedChannels(const std::vector<Channel>& channels) {
  std::vector<std::string_view> ids;
  ids.reserve(channels.size());
  for (const auto& channel : channels) ids.emplace_back(channel.id);
  std::vector<Group<Channel>> groups;
  for (const auto& indices : groupedIndices(ids)) {
    Group<Channel> group{indices.region, {}};
    group.channels.reserve(indices.channels.size());
    for (size_t index : indices.channels) group.channels.push_back(channels[index]);
    groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace kanvel

template <>
struct std::hash<kanvel::BlendshapeRegion> {
  size_t operator()(kanvel::BlendshapeRegion region) const noexcept { return std::hash<int>{}(region.rawValue()); }
};

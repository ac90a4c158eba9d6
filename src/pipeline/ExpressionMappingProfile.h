#pragma once

#include "pipeline/MappingChannel.h"
#include "tracking/records/TrackingSnapshot.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kanvel {

inline constexpr std::string_view kExpressionMappingFormat = "kanvel-expression-mapping";

// The user's expression mapping: one channel per input value (each blendshape name the tracker
// reports, the three head angles and the tongue), in the order the channels were added.
struct ExpressionMappingProfile {
  std::string format = std::string(kExpressionMappingFormat);
  int64_t formatVersion = 1;
  std::string profileID = "default";
  std::vector<MappingChannel> channels;
  double updatedAt = 0;  // absolute time (seconds since 2001-01-01 UTC), see platform/time/Time.h

  bool operator==(const ExpressionMappingProfile&) const = default;

  // A fresh "default" profile without channels, stamped `now`.
  static ExpressionMappingProfile fresh(double now);

  // Replaces the first channel with the same id, or appends it; stamps the profile `now`.
  void upsert(const MappingChannel& channel, double now);

  // Brings every channel into the form the expression mapping uses; order, count and date stay.
  void normalizeChannels();
};

// The form every stored and edited expression channel has: the output parameter is the input, the
// map is on, the output clamp follows the map, the smoothing lies in 0..1, the match is exact.
MappingChannel normalizedExpressionChannel(MappingChannel channel);

// The channel ensureChannels adds for an id: the identity over 0..1, or over ±(just under π/2) for
// the head angles.
MappingChannel newExpressionChannel(const std::string& id);

namespace ExpressionMappingDefaults {

// The snapshot's blendshape names in order, then "angleYaw", "anglePitch", "angleRoll", "tongueOut";
// a name seen earlier in the list is dropped.
std::vector<std::string> channelIDs(const TrackingSnapshot& snapshot);
// The same list for the face engine's own set of blendshape names.
std::vector<std::string> channelIDs(const std::vector<std::string>& blendshapeNames);

}  // namespace ExpressionMappingDefaults

// The file form of a profile. Writing always names the current format and version 1; reading is
// lenient about absent keys (absent "updatedAt" reads as `now`) and strict about present ones.
nlohmann::json expressionMappingProfileToJSON(const ExpressionMappingProfile& profile);
MappingDecoding<ExpressionMappingProfile> expressionMappingProfileFromJSON(const nlohmann::json& object, double now);

// "2025-01-31T12:00:00Z" for an absolute time, the fraction of a second dropped.
std::string formatISO8601(double absoluteTime);
// The absolute time of exactly that form (UTC, trailing Z, whole seconds); none for anything else.
std::optional<double> parseISO8601(std::string_view text);

}  // namespace kanvel

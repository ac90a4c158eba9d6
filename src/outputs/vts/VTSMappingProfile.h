#pragma once

#include "pipeline/MappingChannel.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kanvel::vts {

inline constexpr std::string_view kVTSMappingFormat = "kanvel-vts-mapping";

// One Live2D parameter of the model loaded in VTube Studio, as VTube Studio reports it.
struct VTSLive2DParameter {
  std::string name;
  float value = 0;
  float min = 0;
  float max = 0;
  float defaultValue = 0;
  bool operator==(const VTSLive2DParameter&) const = default;
};

// The VTube Studio mapping of one model: its channels, keyed by input id.
struct VTSMappingProfile {
  std::string format = std::string(kVTSMappingFormat);
  int64_t formatVersion = 1;
  std::string modelID;
  std::string modelName;
  std::vector<MappingChannel> channels;
  double updatedAt = 0;  // absolute time (seconds since 2001-01-01 UTC)

  bool operator==(const VTSMappingProfile&) const = default;

  // The first channel with this id.
  const MappingChannel* channel(std::string_view id) const;

  // Replaces the first channel with the same id in place, or appends it; stamps the profile `now`.
  void upsert(const MappingChannel& channel, double now);

  // The form the VTube Studio output uses: the map on, the output clamp following the map, the
  // smoothing within 0...1.
  void normalizeChannels();

  // One channel per id: the last of several, in the order of the last occurrences.
  VTSMappingProfile deduplicated() const;

  // A freshly recommended profile joined with the user's existing one for the same model, keeping
  // the user's edits; see the channel rules in the implementation.
  static VTSMappingProfile mergePreservingEdits(const std::optional<VTSMappingProfile>& existing,
                                                const VTSMappingProfile& recommended, double now);
};

// The 71 input ids a VTube Studio mapping may hold: the 21 standard inputs, then the ARKit custom
// names that are not standard inputs already.
std::vector<std::string> candidateInputIDs();

// The file form: "format" and "formatVersion" are always written as the current ones; read values
// are kept as they are. Reading fails on a missing or non-text "modelID", an ill-typed value or a
// bad date; an absent "updatedAt" reads as `now`.
nlohmann::json vtsMappingProfileToJSON(const VTSMappingProfile& profile);
MappingDecoding<VTSMappingProfile> vtsMappingProfileFromJSON(const nlohmann::json& object, double now);

}  // namespace kanvel::vts

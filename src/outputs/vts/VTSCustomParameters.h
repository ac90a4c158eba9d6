#pragma once

#include "outputs/vts/VTSError.h"
#include "outputs/vts/VTSMappingProfile.h"
#include "outputs/vts/VTubeStudioClient.h"

#include <functional>
#include <optional>
#include <string_view>

// The 52 ARKit-named custom input parameters the client keeps in VTube Studio, so that a model rigged
// for ARKit tracking can bind the blendshapes directly. Created once per authentication; their ranges
// follow the mapping profile after every scan and file load. Requests go one at a time, each waiting
// for its reply, and a step stops as soon as its connection is gone: nothing of it reaches a newer one.
namespace kanvel::vts::VTSCustomParameters {

struct Range {
  float min = 0;
  float max = 1;
  bool operator==(const Range&) const = default;
};

// The widest of the channel's input clamp, output clamp and output map, whatever the enable flags.
Range rangeFor(const MappingChannel& channel);

// 0...1 without a profile or without a channel of that id, else the first such channel's range.
Range rangeFor(std::string_view name, const std::optional<VTSMappingProfile>& profile);

// The authentication step: creates each custom name that `existing` lacks, with its range from the
// client's current profile, and hands `done` the names that exist afterwards. Refused creations are
// skipped; they are tried again at the next authentication or range update.
void ensureCustomParameters(VTubeStudioClient& client, VTubeStudioClient::ParameterNames existing,
                            std::function<void(VTubeStudioClient::ParameterNames)> done);

// Brings the custom parameters up to the profile's ranges: creates missing ones and deletes and
// re-creates those whose maximum differs by 0.001 or more. Only a failed parameter list is reported
// (or `notConnected` when the connection went away part-way).
void syncCustomParameterRanges(VTubeStudioClient& client, const VTSMappingProfile& profile,
                               std::function<void(std::optional<VTSError>)> done);

}  // namespace kanvel::vts::VTSCustomParameters

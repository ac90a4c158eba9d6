#pragma once

#include "pipeline/MappingChannel.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The channel lists the two mapping editors show, and the file name offered for a saved mapping.
namespace kanvel::MappingChannelFilters {

// Channels whose id contains the filter (trimmed, any case); all of them for a blank filter. The
// profile's order is kept.
std::vector<MappingChannel> expressionChannels(const std::vector<MappingChannel>& channels, std::string_view filter);

// As above, matching the bound parameter's name as well; `unsetOnly` keeps only unbound or
// unmatched channels.
std::vector<MappingChannel> vtsChannels(const std::vector<MappingChannel>& channels, std::string_view filter,
                                        bool unsetOnly);

// "<model name>.kanvel-vts-mapping.json", the name trimmed, "/" and ":" turned into "-", and
// "vts-mapping" for a missing or blank name.
std::string suggestedVTSMappingFileName(const std::optional<std::string>& modelName);

}  // namespace kanvel::MappingChannelFilters

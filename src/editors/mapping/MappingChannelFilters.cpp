/*
 * Picks the channels that match a typed filter and builds the file name offered for a saved
 * mapping. The filter is trimmed and lowered once, then looked for in lowered copies of the names,
 * and the results are copies in the original order.
 */
#include "editors/mapping/MappingChannelFilters.h"

#include "editors/mapping/SignedFloatText.h"

#include <algorithm>

namespace kanvel::MappingChannelFilters {
namespace {

// ASCII lower case: the ids and parameter names are ASCII identifiers.
std::string lowered(std::string_view text) {
  std::string out(text);
  // The unsigned char matters: std::tolower has undefined behaviour for negative values, which a
  // plain char can hold.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The needle must already be lower case, since only the haystack is lowered here.
bool contains(std::string_view haystack, const std::string& needle) {
  return lowered(haystack).find(needle) != std::string::npos;
}

template <class Keep>
std::vector<MappingChannel> kept(const std::vector<MappingChannel>& channels, Keep keep) {
  std::vector<MappingChannel> out;
  std::copy_if(channels.begin(), channels.end(), std::back_inserter(out), keep);
  return out;
}

}  // namespace

std::vector<MappingChannel> expressionChannels(const std::vector<MappingChannel>& channels, std::string_view filter) {
  const std::string needle = lowered(SignedFloatText::trimmed(filter));
  if (needle.empty()) return channels;
  return kept(channels, [&](const MappingChannel& c) { return contains(c.id, needle); });
}

std::vector<MappingChannel> vtsChannels(const std::vector<MappingChannel>& channels, std::string_view filter,
                                        bool unsetOnly) {
  const std::string needle = lowered(SignedFloatText::trimmed(filter));
  return kept(channels, [&](const MappingChannel& c) {
    // Runs before the text test, so a bound and matched channel is dropped even if its name fits
    // the filter. A bound but unmatched one stays.
    if (unsetOnly && c.live2DParamID && c.confidence != MappingConfidence::unmatched) return false;
    if (needle.empty()) return true;
    return contains(c.id, needle) || (c.live2DParamID && contains(*c.live2DParamID, needle));
  });
}

std::string suggestedVTSMappingFileName(const std::optional<std::string>& modelName) {
  std::string base(SignedFloatText::trimmed(modelName.value_or("vts-mapping")));
  // Catches a name made only of blanks, which value_or lets through and trimming empties.
  if (base.empty()) base = "vts-mapping";
  // These characters act as separators in paths on some systems; "a/b:c" becomes
  // "a-b-c.kanvel-vts-mapping.json".
  std::replace(base.begin(), base.end(), '/', '-');
  std::replace(base.begin(), base.end(), ':', '-');
  return base + ".kanvel-vts-mapping.json";
}

}  // namespace kanvel::MappingChannelFilters

/*
 * Holds the editing, merging and JSON rules of a mapping profile, which is a list of channels
 * keyed by input id. Duplicate ids can occur in a list, so deduplicated settles them, while
 * channel and upsert act on the first match. mergePreservingEdits combines a user's profile with a
 * fresh recommendation and uses candidateInputIDs to decide which extra channels may stay. The
 * JSON pair writes a profile and reads it back, stopping at the first field that does not fit.
 */
#include "outputs/vts/VTSMappingProfile.h"

#include "outputs/vts/VTubeStudioParameterMapper.h"
#include "pipeline/ExpressionMappingProfile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace kanvel::vts {
namespace {

using nlohmann::json;

// The test is written as a negation because comparisons with NaN are false, so a plain s < 0 would
// let NaN through.
float clampedStrength(float s) {
  if (!(s >= 0)) return 0;  // negative or NaN
  return s > 1 ? 1.0f : s;
}

}  // namespace

// The pointer refers into the channel list, so it must not be kept across an upsert or other
// change to the list.
const MappingChannel* VTSMappingProfile::channel(std::string_view id) const {
  for (const MappingChannel& c : channels) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// A known id is replaced in place, which keeps the channel order; an unknown one goes to the end.
// The date moves in both cases, even if the replacement equals the old channel.
void VTSMappingProfile::upsert(const MappingChannel& replacement, double now) {
  auto found = std::find_if(channels.begin(), channels.end(),
                            [&replacement](const MappingChannel& c) { return c.id == replacement.id; });
  if (found == channels.end()) {
    channels.push_back(replacement);
  } else {
    *found = replacement;
  }
  updatedAt = now;
}

// Gives the output clamp the same limits as the output map: a channel mapped to 0 to 1 but clamped
// to 0 to 0.5 ends up clamped to 0 to 1.
void VTSMappingProfile::normalizeChannels() {
  for (MappingChannel& c : channels) {
    c.outMapEnabled = true;
    c.outClampMin = c.outMapMin;
    c.outClampMax = c.outMapMax;
    c.smoothingStrength = clampedStrength(c.smoothingStrength);
  }
}

VTSMappingProfile VTSMappingProfile::deduplicated() const {
  VTSMappingProfile copy = *this;
  copy.channels.clear();
  std::unordered_set<std::string> seen;
  // Walking backwards makes the last entry of an id win. A1, B1, A2 is collected as A2, B1 and
  // then reversed to B1, A2, so survivors keep their relative order.
  for (auto it = channels.rbegin(); it != channels.rend(); ++it) {
    if (seen.insert(it->id).second) copy.channels.push_back(*it);
  }
  std::reverse(copy.channels.begin(), copy.channels.end());
  return copy;
}

VTSMappingProfile VTSMappingProfile::mergePreservingEdits(const std::optional<VTSMappingProfile>& existing,
                                                          const VTSMappingProfile& recommended, double now) {
  // Edits made for another model say nothing about this one, so the recommendation is taken alone.
  if (!existing || existing->modelID != recommended.modelID) return recommended.deduplicated();

  // The user's channels by id (a later duplicate wins), completed with targets found since.
  std::unordered_map<std::string, MappingChannel> byID;
  for (const MappingChannel& c : existing->channels) byID[c.id] = c;
  for (const MappingChannel& r : recommended.channels) {
    auto found = byID.find(r.id);
    if (found == byID.end()) {
      byID.emplace(r.id, r);
      continue;
    }
    MappingChannel& e = found->second;
    // Only an empty target is filled in; one that the user already has is kept even if the
    // recommendation differs. The confidence follows only if it was still unmatched, so any other
    // value survives.
    if (!e.live2DParamID && r.live2DParamID) {
      e.live2DParamID = r.live2DParamID;
      if (e.confidence == MappingConfidence::unmatched) e.confidence = r.confidence;
    }
  }

  VTSMappingProfile result = *existing;
  result.modelName = recommended.modelName;
  result.channels.clear();
  std::unordered_set<std::string> taken;
  // The result takes the order of the recommendation but the content of the user's channels. The
  // lookup with at cannot throw, because the loop above gave each recommended id an entry.
  for (const MappingChannel& r : recommended.channels) {
    if (taken.insert(r.id).second) result.channels.push_back(byID.at(r.id));
  }
  const std::vector<std::string> candidates = candidateInputIDs();
  std::unordered_set<std::string> candidateSet(candidates.begin(), candidates.end());
  // Existing channels that the recommendation lacks are appended, but only if their id is a
  // candidate input; others are dropped from the merged profile.
  for (const MappingChannel& e : existing->channels) {
    if (taken.contains(e.id) || !candidateSet.contains(e.id)) continue;
    taken.insert(e.id);
    result.channels.push_back(e);
  }
  result.updatedAt = now;
  return result;
}

std::vector<std::string> candidateInputIDs() {
  static const std::array<std::string_view, 21> kStandardInputs = {
      "FaceAngleX", "FaceAngleY", "FaceAngleZ", "FacePositionX", "FacePositionY", "FacePositionZ", "EyeOpenLeft",
      "EyeOpenRight", "MouthSmile", "MouthOpen", "MouthX", "TongueOut", "CheekPuff", "Brows", "BrowLeftY",
      "BrowRightY", "EyeLeftX", "EyeLeftY", "EyeRightX", "EyeRightY", "FaceAngry"};
  std::vector<std::string> ids(kStandardInputs.begin(), kStandardInputs.end());
  // Names already among the standard inputs are skipped, so an id appears once. The comparison is
  // case-sensitive.
  for (std::string_view name : VTubeStudioParameterMapper::arkitCustomNames()) {
    if (std::find(ids.begin(), ids.end(), name) == ids.end()) ids.emplace_back(name);
  }
  return ids;
}

json vtsMappingProfileToJSON(const VTSMappingProfile& profile) {
  json channels = json::array();
  for (const MappingChannel& c : profile.channels) channels.push_back(mappingChannelToJSON(c));
  // The format and its version are written as constants, not from the profile's own fields, so a
  // file read with a different version number is written back as 1.
  return json{{"format", kVTSMappingFormat},
              {"formatVersion", 1},
              {"modelID", profile.modelID},
              {"modelName", profile.modelName},
              {"channels", std::move(channels)},
              {"updatedAt", formatISO8601(profile.updatedAt)}};
}

MappingDecoding<VTSMappingProfile> vtsMappingProfileFromJSON(const json& object, double now) {
  if (!object.is_object()) return mappingDecodeFailure<VTSMappingProfile>(MappingDecodeError::notAnObject, "");
  // Treats an explicit null like an absent key, so the field keeps its default. The model id is
  // looked up without this helper: it is required, and null counts as a wrong type.
  auto present = [&object](const char* key) -> const json* {
    auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
  };

  VTSMappingProfile profile;
  auto modelID = object.find("modelID");
  if (modelID == object.end()) return mappingDecodeFailure<VTSMappingProfile>(MappingDecodeError::missingKey, "modelID");
  if (!modelID->is_string()) return mappingDecodeFailure<VTSMappingProfile>(MappingDecodeError::wrongType, "modelID");
  profile.modelID = modelID->get<std::string>();

  if (const json* v = present("format")) {
    if (!v->is_string()) return mappingDecodeFailure<VTSMappingProfile>(MappingDecodeError::wrongType, "format");
    profile.format = v->get<std::string>();
  }
  if (const json* v = present("formatVersion")) {
    // A number written as 1.0 is parsed as floating point and refused here.
    if (!v->is_number_integer()) return mappingDecodeFailure<VTSMappingProfile>(MappingDecodeError::wrongType, "formatVersion");
    profile.formatVersion = v->get<int64_t>();
  }
  if (const json* v = present("modelName")) {
    if (!v->is_string()) return mappingDecodeFailure<VTSMappingProfile>(MappingDecodeError::wrongType, "modelName");
    profile.modelName = v->get<std::string>();
  }
  if (const json* v = present("channels")) {
    if (!v->is_array()) return mappingDecodeFailure<VTSMappingProfile>(MappingDecodeError::wrongType, "channels");
    for (const json& entry : *v) {
      MappingDecoding<MappingChannel> channel = mappingChannelFromJSON(entry);
      // One bad channel fails the whole profile. The key gains a prefix, so an error at "id" is
      // reported as "channels.id", without the channel's position.
      if (!channel.ok()) return mappingDecodeFailure<VTSMappingProfile>(channel.error().error, "channels." + channel.error().key);
      profile.channels.push_back(std::move(channel).value());
    }
  }
  // The current time stands in when the file has no date; a date that is present but unreadable is
  // an error instead.
  profile.updatedAt = now;
  if (const json* v = present("updatedAt")) {
    if (!v->is_string()) return mappingDecodeFailure<VTSMappingProfile>(MappingDecodeError::wrongType, "updatedAt");
    std::optional<double> date = parseISO8601(v->get<std::string>());
    if (!date) return mappingDecodeFailure<VTSMappingProfile>(MappingDecodeError::wrongType, "updatedAt");
    profile.updatedAt = *date;
  }
  return MappingDecoding<VTSMappingProfile>::success(std::move(profile));
}

}  // namespace kanvel::vts

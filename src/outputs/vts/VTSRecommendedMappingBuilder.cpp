/*
 * Proposes a mapping by walking the candidate inputs in order and looking for a free Live2D
 * parameter for each by name. Names are normalised once into an index; each match is then recorded
 * in a set of used names that later inputs must avoid, so the order of the inputs decides who gets
 * a contested parameter. An input without a match still yields a channel, marked unmatched.
 */
#include "outputs/vts/VTSRecommendedMappingBuilder.h"

#include "platform/text/TextUtil.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <utility>

namespace kanvel::vts::VTSRecommendedMappingBuilder {
namespace {

struct AliasEntry {
  std::string_view input;
  std::vector<std::string_view> aliases;
};

// The aliases are looked up directly among normalised names, so they must be lower case and free
// of "_", "-" and spaces or they can never match. Their order is the order of preference.
const std::vector<AliasEntry>& aliasTable() {
  static const std::vector<AliasEntry> table = {
      {"MouthOpen", {"parammouthopen", "mouthopen", "paramjawopen"}},
      {"MouthSmile", {"parammouthsmile", "mouthsmile", "paramsmile"}},
      {"MouthX", {"parammouthx", "mouthx", "parammouthform"}},
      {"CheekPuff", {"paramcheekpuff", "cheekpuff", "paramcheek"}},
      {"TongueOut", {"paramtongueout", "tongueout", "paramtongue"}},
      {"EyeOpenLeft", {"parameyeopenl", "parameyeopenleft", "eyeopenl"}},
      {"EyeOpenRight", {"parameyeopenr", "parameyeopenright", "eyeopenr"}},
      {"Brows", {"parambrows", "parambrow", "brow"}},
      {"BrowLeftY", {"parambrowly", "parambrowlefty"}},
      {"BrowRightY", {"parambrowry", "parambrowrighty"}},
      {"FaceAngleX", {"paramanglex", "paramheadx", "parambodyanglex"}},
      {"FaceAngleY", {"paramangley", "paramheady", "parambodyangley"}},
      {"FaceAngleZ", {"paramanglez", "paramheadz", "parambodyanglez"}},
      {"FacePositionX", {"parampositionx", "paramposx"}},
      {"FacePositionY", {"parampositiony", "paramposy"}},
      {"FacePositionZ", {"parampositionz", "paramposz"}},
      {"EyeLeftX", {"parameyeballx", "parameyelx"}},
      {"EyeLeftY", {"parameyebally", "parameyely"}},
      {"EyeRightX", {"parameyerx"}},
      {"EyeRightY", {"parameyery"}},
  };
  return table;
}

// Each occurrence of "param" removed in one left-to-right pass (text formed by a removal stays).
std::string withoutParam(const std::string& text) {
  static constexpr std::string_view kParam = "param";
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (true) {
    size_t found = text.find(kParam, at);
    if (found == std::string::npos) break;
    out.append(text, at, found - at);
    at = found + kParam.size();
  }
  out.append(text, at, std::string::npos);
  return out;
}

bool contains(const std::string& haystack, const std::string& needle) {
  // A parameter named just "Param" is empty once "param" is removed, and an empty string is found
  // in every text. Without the first test it would match any input.
  return !needle.empty() && haystack.find(needle) != std::string::npos;
}

}  // namespace

std::vector<std::string> candidateInputIDs() { return vts::candidateInputIDs(); }

InRange defaultInRange(std::string_view inputID) {
  static constexpr std::array<std::string_view, 6> kHeadInputs = {"FaceAngleX",    "FaceAngleY",    "FaceAngleZ",
                                                                  "FacePositionX", "FacePositionY", "FacePositionZ"};
  if (std::find(kHeadInputs.begin(), kHeadInputs.end(), inputID) != kHeadInputs.end()) return {-30, 30};
  return {0, 1};
}

InRange inRange(std::string_view inputID, const InputRanges& declared) {
  // The declared ranges are searched by the exact id, with no normalising, so a name that differs
  // in case falls back to the default.
  auto found = declared.find(std::string(inputID));
  return found != declared.end() ? found->second : defaultInRange(inputID);
}

const std::vector<std::string_view>& aliases(std::string_view inputID) {
  static const std::vector<std::string_view> kNone;
  for (const AliasEntry& entry : aliasTable()) {
    if (entry.input == inputID) return entry.aliases;
  }
  return kNone;
}

std::string normalizedName(std::string_view name) {
  std::string lowered;
  // g_utf8_strdown needs valid UTF-8, hence the check first. Its result is a new allocation, which
  // g_autofree releases after the copy into `lowered`.
  if (g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
    g_autofree gchar* down = g_utf8_strdown(name.data(), static_cast<gssize>(name.size()));
    lowered = down;
  } else {
    // Not UTF-8 (VTube Studio sends JSON, so only a hand-made list gets here): ASCII rules only.
    lowered = text::asciiLowercased(name);
  }
  std::erase_if(lowered, [](char c) { return c == '_' || c == '-' || c == ' '; });
  return lowered;
}

// Keeps a reference to the caller's vector, and matches point into it, so the vector must outlive
// both and must not be changed meanwhile.
LiveIndex::LiveIndex(const std::vector<VTSLive2DParameter>& parameters) : live2D(parameters) {
  normalized.reserve(parameters.size());
  for (size_t i = 0; i < parameters.size(); ++i) {
    normalized.push_back(normalizedName(parameters[i].name));
    // With "Mouth_Open" and "MouthOpen" both entries normalise to "mouthopen" and the first one is
    // stored. The second can still be found by the loose scan in matchLive2D, which walks the
    // whole list.
    byNorm.try_emplace(normalized.back(), i);  // the first of several alike keeps the entry
  }
}

// Tries the strictest rule first: the normalised id, the id with "param" in front, the aliases in
// table order, then containment. A parameter already in use counts as absent, so the search moves
// on to the next rule.
Match matchLive2D(std::string_view inputID, const LiveIndex& liveByNorm,
                  const ExpressionParamNames& expressionParamNames, const std::unordered_set<std::string>& usedLive) {
  auto freeAt = [&](const std::string& norm) -> const VTSLive2DParameter* {
    auto found = liveByNorm.byNorm.find(norm);
    if (found == liveByNorm.byNorm.end()) return nullptr;
    const VTSLive2DParameter& parameter = liveByNorm.live2D[found->second];
    return usedLive.contains(parameter.name) ? nullptr : &parameter;
  };
  auto usedByExpression = [&](const VTSLive2DParameter& p) { return expressionParamNames.contains(p.name); };

  const std::string n = normalizedName(inputID);
  if (const VTSLive2DParameter* p = freeAt(n)) return {p, MappingConfidence::exact};
  if (const VTSLive2DParameter* p = freeAt("param" + n)) return {p, MappingConfidence::exact};
  for (std::string_view alias : aliases(inputID)) {
    if (const VTSLive2DParameter* p = freeAt(std::string(alias))) {
      // An alias hit is raised to exact when an expression of the model uses the parameter. The
      // expression names are compared unnormalised.
      return {p, usedByExpression(*p) ? MappingConfidence::exact : MappingConfidence::fuzzy};
    }
  }

  const VTSLive2DParameter* first = nullptr;
  for (size_t i = 0; i < liveByNorm.live2D.size(); ++i) {
    const VTSLive2DParameter& p = liveByNorm.live2D[i];
    if (usedLive.contains(p.name)) continue;
    const std::string& m = liveByNorm.normalized[i];
    // Containment is tested both ways. "mouthopen" lies within "parammouthopeny", while
    // "paramtongue" shortened to "tongue" lies within "tongueout". Very short names match widely:
    // "ParamA" becomes "a", which is part of "faceanglex".
    if (!contains(m, n) && !contains(n, withoutParam(m))) continue;
    // The first candidate used by an expression wins at once, even over earlier ones. Failing
    // that, the first candidate in the model's order is taken after the loop.
    if (usedByExpression(p)) return {&p, MappingConfidence::fuzzy};
    if (first == nullptr) first = &p;
  }
  if (first != nullptr) return {first, MappingConfidence::fuzzy};
  return {};
}

VTSMappingProfile build(const std::string& modelID, const std::string& modelName,
                        const std::vector<VTSLive2DParameter>& live2D, const ExpressionParamNames& expressionParamNames,
                        double now, const InputRanges& declaredInputRanges) {
  const LiveIndex liveByNorm(live2D);
  std::unordered_set<std::string> usedLive;

  VTSMappingProfile profile;
  profile.format = std::string(kVTSMappingFormat);
  profile.formatVersion = 1;
  profile.modelID = modelID;
  profile.modelName = modelName;
  for (const std::string& id : candidateInputIDs()) {
    const InRange in = inRange(id, declaredInputRanges);
    MappingChannel channel;
    channel.id = id;
    channel.enabled = true;
    channel.inClampEnabled = false;
    channel.outMapEnabled = true;
    channel.outClampEnabled = false;
    channel.inClampMin = in.min;
    channel.inClampMax = in.max;
    // FacePositionY is the one input whose channel starts out inverted.
    channel.inverted = id == "FacePositionY";
    channel.smoothingStrength = 0.2f;

    const Match match = matchLive2D(id, liveByNorm, expressionParamNames, usedLive);
    if (match.parameter != nullptr) {
      // Recorded by name, so parameters that share a name are all taken together.
      usedLive.insert(match.parameter->name);
      channel.live2DParamID = match.parameter->name;
      // The output takes the parameter's own range: MouthOpen with no declared range and a
      // parameter from 0 to 2 gets 0 to 1 in and 0 to 2 out. The output clamp is off but holds the
      // same bounds.
      channel.outClampMin = channel.outMapMin = match.parameter->min;
      channel.outClampMax = channel.outMapMax = match.parameter->max;
      channel.confidence = match.confidence;
    } else {
      // With no parameter to aim at, the output range repeats the input range, so the proposed
      // mapping does not rescale the value.
      channel.outClampMin = channel.outMapMin = in.min;
      channel.outClampMax = channel.outMapMax = in.max;
      channel.confidence = MappingConfidence::unmatched;
    }
    profile.channels.push_back(std::move(channel));
  }
  profile.updatedAt = now;
  return profile;
}

}  // namespace kanvel::vts::VTSRecommendedMappingBuilder

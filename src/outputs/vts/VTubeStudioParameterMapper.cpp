#include "outputs/vts/VTubeStudioParameterMapper.h"

#include "tracking/records/FaceKitBlendshapeUtil.h"

#include <algorithm>
#include <cmath>

namespace kanvel::vts::VTubeStudioParameterMapper {
namespace {

constexpr std::array<std::string_view, 21> kStandardIDs = {
    "FaceAngleX", "FaceAngleY",  "FaceAngleZ", "FacePositionX", "FacePositionY", "FacePositionZ", "EyeOpenLeft",
    "EyeOpenRight", "MouthSmile", "MouthOpen",  "TongueOut",     "CheekPuff",     "MouthX",        "Brows",
    "BrowLeftY",  "BrowRightY",  "EyeLeftX",   "EyeLeftY",      "EyeRightX",     "EyeRightY",     "FaceAngry"};

constexpr std::array<std::string_view, 52> kARKitNames = {
    "EyeBlinkLeft",     "EyeLookDownLeft",   "EyeLookInLeft",      "EyeLookOutLeft",      "EyeLookUpLeft",
    "EyeSquintLeft",    "EyeWideLeft",       "EyeBlinkRight",      "EyeLookDownRight",    "EyeLookInRight",
    "EyeLookOutRight",  "EyeLookUpRight",    "EyeSquintRight",     "EyeWideRight",        "JawForward",
    "JawLeft",          "JawRight",          "JawOpen",            "MouthClose",          "MouthFunnel",
    "MouthPucker",      "MouthLeft",         "MouthRight",         "MouthSmileLeft",      "MouthSmileRight",
    "MouthFrownLeft",   "MouthFrownRight",   "MouthDimpleLeft",    "MouthDimpleRight",    "MouthStretchLeft",
    "MouthStretchRight", "MouthRollLower",   "MouthRollUpper",     "MouthShrugLower",     "MouthShrugUpper",
    "MouthPressLeft",   "MouthPressRight",   "MouthLowerDownLeft", "MouthLowerDownRight", "MouthUpperUpLeft",
    "MouthUpperUpRight", "BrowDownLeft",     "BrowDownRight",      "BrowInnerUp",         "BrowOuterUpLeft",
    "BrowOuterUpRight", "CheekPuff",         "CheekSquintLeft",    "CheekSquintRight",    "NoseSneerLeft",
    "NoseSneerRight",   "TongueOut"};

// The lookup keys of the first 51 custom names: the name with a lower-case first letter.
const std::array<std::string, 51>& arkitLookupKeys() {
  static const std::array<std::string, 51> keys = [] {
    std::array<std::string, 51> result;
    for (size_t i = 0; i < result.size(); ++i) {
      std::string key(kARKitNames[i]);
      key[0] = static_cast<char>(key[0] - 'A' + 'a');
      result[i] = std::move(key);
    }
    return result;
  }();
  return keys;
}

// Limits x to [lo, hi]; a NaN passes through (the callers decide what a NaN means).
float clamp(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }
float max0(float x) { return x > 0 ? x : 0; }

float unit(const BlendshapeUnits& units, const std::string& key) {
  auto found = units.find(key);
  return found == units.end() ? 0.0f : found->second;
}

// A head angle that is not a number pins the parameter to the edge of its range.
float angleParameter(float value) { return std::isnan(value) ? 30.0f : clamp(value, -30, 30); }

}  // namespace

const std::array<std::string_view, 21>& standardParameterIDs() { return kStandardIDs; }
const std::array<std::string_view, 52>& arkitCustomNames() { return kARKitNames; }

float unitValue(float value) {
  if (std::isnan(value)) return 0;
  float v = std::fabs(value) > 1.5f ? value / 100.0f : value;
  v = std::min(v, 1.0f);
  return v < 0 ? 0.0f : v;
}

float degrees(float angle) {
  if (std::fabs(angle) <= 3.2415924f) return angle * 180.0f / 3.1415925f;
  return angle;
}

BlendshapeUnits blendshapeUnits(const TrackingSnapshot& snapshot) {
  BlendshapeUnits units;
  units.reserve(snapshot.blendshapes.size() * 2);
  for (const BlendshapeValue& blendshape : snapshot.blendshapes) {
    units[FaceKitBlendshapeUtil::normalizeFaceKitName(blendshape.name)] = unitValue(blendshape.value);
  }
  return units;
}

std::vector<Param> positionParams(std::span<const float> t, bool mirrored) {
  if (t.size() < 3) return {};
  float largest = std::max({std::fabs(t[0]), std::fabs(t[1]), std::fabs(t[2])});
  bool millimetres = largest > 5.0f;
  float s = millimetres ? 0.1f : 100.0f;
  float g = millimetres ? 0.05f : 50.0f;
  float x = t[0] * s;
  if (mirrored) x = -x;
  return {{"FacePositionX", clamp(x, -30, 30)},
          {"FacePositionY", clamp(t[1] * s, -30, 30)},
          {"FacePositionZ", clamp(-(t[2] * g), -30, 30)}};
}

std::vector<Param> arkitCustomParams(const BlendshapeUnits& units, float tongue) {
  std::vector<Param> params;
  params.reserve(kARKitNames.size());
  const auto& keys = arkitLookupKeys();
  for (size_t i = 0; i < keys.size(); ++i) {
    params.push_back({std::string(kARKitNames[i]), clamp(unit(units, keys[i]), 0, 1)});
  }
  params.push_back({"TongueOut", tongue});
  return params;
}

std::vector<Param> standardParameters(const TrackingSnapshot& snapshot, bool includeARKitCustom) {
  BlendshapeUnits bs = blendshapeUnits(snapshot);
  auto u = [&bs](const char* key) {
    auto found = bs.find(key);
    return found == bs.end() ? 0.0f : found->second;
  };
  const bool m = snapshot.isPreviewMirrored;
  const float yaw = degrees(snapshot.angleYaw);
  const float pitch = degrees(snapshot.anglePitch);
  const float roll = degrees(snapshot.angleRoll);
  const float tongue = unitValue(snapshot.tongueOut);

  std::vector<Param> params;
  params.reserve(kStandardIDs.size() + (includeARKitCustom ? kARKitNames.size() : 0));
  params.push_back({"FaceAngleX", angleParameter(m ? -yaw : yaw)});
  params.push_back({"FaceAngleY", angleParameter(-pitch)});
  params.push_back({"FaceAngleZ", angleParameter(m ? roll : -roll)});
  for (Param& position : positionParams(snapshot.poseTranslation, m)) params.push_back(std::move(position));

  params.push_back({"EyeOpenLeft", clamp((1 - u("eyeBlinkLeft")) * 1.25f - 0.25f, 0, 1.25f)});
  params.push_back({"EyeOpenRight", clamp((1 - u("eyeBlinkRight")) * 1.25f - 0.25f, 0, 1.25f)});

  float a = max0(u("mouthSmileLeft") + u("mouthSmileRight") - 0.2f);
  float b = max0(u("mouthShrugLower") - 0.4f);
  float c = max0((u("browDownLeft") + u("browDownRight")) * 0.5f - 0.3f);
  params.push_back({"MouthSmile", clamp(a - b - 1.5f * std::pow(c, 0.4f) + 0.5f, 0, 1)});
  params.push_back({"MouthOpen", clamp(max0(u("jawOpen") - u("mouthClose")) * 1.2f, 0, 1.2f)});
  params.push_back({"TongueOut", tongue >= 0.4f ? 1.0f : 0.0f});
  params.push_back({"CheekPuff", clamp(u("cheekPuff") * 2, 0, 2)});
  params.push_back({"MouthX", clamp((u("mouthLeft") - u("mouthRight")) * 2, -2, 2)});
  params.push_back({"Brows", clamp(u("browInnerUp") * 2, 0, 2)});
  params.push_back({"BrowLeftY", clamp(((u("browOuterUpLeft") - u("browDownLeft")) * 2 + 1) * 0.5f, 0, 1)});
  params.push_back({"BrowRightY", clamp(((u("browOuterUpRight") - u("browDownRight")) * 2 + 1) * 0.5f, 0, 1)});
  params.push_back({"EyeLeftX", clamp((u("eyeLookInLeft") - u("eyeLookOutLeft")) * 1.5f, -1.5f, 1.5f)});
  params.push_back({"EyeLeftY", clamp((u("eyeLookDownLeft") - u("eyeLookUpLeft")) * 1.5f, -1.5f, 1.5f)});
  params.push_back({"EyeRightX", clamp((u("eyeLookOutRight") - u("eyeLookInRight")) * 1.5f, -1.5f, 1.5f)});
  params.push_back({"EyeRightY", clamp((u("eyeLookDownRight") - u("eyeLookUpRight")) * 1.5f, -1.5f, 1.5f)});
  params.push_back({"FaceAngry", u("mouthShrugLower") * u("mouthRollLower") >= 0.3f ? 1.0f : 0.0f});

  if (includeARKitCustom) {
    for (Param& custom : arkitCustomParams(bs, tongue)) params.push_back(std::move(custom));
  }
  return params;
}

std::optional<float> rawValue(std::string_view inputID, const TrackingSnapshot& snapshot, bool includeARKitCustom) {
  for (const Param& param : standardParameters(snapshot, includeARKitCustom)) {
    if (param.id == inputID) return param.value;
  }
  return std::nullopt;
}

}  // namespace kanvel::vts::VTubeStudioParameterMapper

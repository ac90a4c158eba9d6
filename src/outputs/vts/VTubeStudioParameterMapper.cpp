/*
 * Turns one tracking snapshot into a flat list of VTube Studio parameters. Blendshapes are first
 * gathered by name into a fixed array of unit values; fixed formulas then read that array together
 * with the head angles, translation and tongue taken straight from the snapshot. One template
 * holds the list order and hands out each id and value, so the path that rebuilds a list and the
 * path that only refreshes its values cannot drift apart. The name tables are the shared key:
 * their positions are used as indices throughout, so reordering one changes what the formulas
 * emit.
 */
#include "outputs/vts/VTubeStudioParameterMapper.h"

#include "tracking/records/FaceKitBlendshapeUtil.h"

#include <algorithm>
#include <cmath>

namespace kanvel::vts::VTubeStudioParameterMapper {
namespace {

// emitParameters addresses these by position, with 3 to 5 being the face position that may be left
// out. A new or moved id needs the matching emit call and count changed with it.
constexpr std::array<std::string_view, 21> kStandardIDs = {
    "FaceAngleX", "FaceAngleY",  "FaceAngleZ", "FacePositionX", "FacePositionY", "FacePositionZ", "EyeOpenLeft",
    "EyeOpenRight", "MouthSmile", "MouthOpen",  "TongueOut",     "CheekPuff",     "MouthX",        "Brows",
    "BrowLeftY",  "BrowRightY",  "EyeLeftX",   "EyeLeftY",      "EyeRightX",     "EyeRightY",     "FaceAngry"};

// The first 51 positions are also the UnitSlots indices. TongueOut must stay last, because its
// value comes from the snapshot's own tongue field and it has no slot.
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
  // Built once on first use, then shared, so a frame pays only for the search.
  static const std::array<std::string, 51> keys = [] {
    std::array<std::string, 51> result;
    for (size_t i = 0; i < result.size(); ++i) {
      std::string key(kARKitNames[i]);
      // Relies on each name starting with an upper-case ASCII letter: "JawOpen" becomes "jawOpen".
      key[0] = static_cast<char>(key[0] - 'A' + 'a');
      result[i] = std::move(key);
    }
    return result;
  }();
  return keys;
}

// Limits x to [lo, hi]; a NaN passes through (the callers decide what a NaN means).
float clamp(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }
// A NaN fails the comparison and so becomes 0.
float max0(float x) { return x > 0 ? x : 0; }

// A head angle that is not a number pins the parameter to the edge of its range.
float angleParameter(float value) { return std::isnan(value) ? 30.0f : clamp(value, -30, 30); }

}  // namespace

const std::array<std::string_view, 21>& standardParameterIDs() { return kStandardIDs; }
const std::array<std::string_view, 52>& arkitCustomNames() { return kARKitNames; }

// Examples: 45 becomes 0.45, 1.2 is still taken as a unit value and capped to 1, and -0.3 becomes
// 0.
float unitValue(float value) {
  if (std::isnan(value)) return 0;
  float v = std::fabs(value) > 1.5f ? value / 100.0f : value;
  v = std::min(v, 1.0f);
  return v < 0 ? 0.0f : v;
}

// 1.0 becomes about 57.3, while 20 is returned unchanged. A NaN fails the test and passes through,
// to be handled by angleParameter.
float degrees(float angle) {
  if (std::fabs(angle) <= 3.2415924f) return angle * 180.0f / 3.1415925f;
  return angle;
}

namespace {

// The slot of a lower-case ARKit name, found at compile time so a misspelt key does not build.
consteval size_t slot(std::string_view key) {
  for (size_t i = 0; i < 51; ++i) {
    const std::string_view name = kARKitNames[i];
    if (name.size() == key.size() && name[0] - 'A' + 'a' == key[0] && name.substr(1) == key.substr(1)) return i;
  }
  // Reaching a throw during constant evaluation is a compile error. "tongueOut" ends here too,
  // since the search stops before it.
  throw "not an ARKit name";
}

// Gives 21 or 18 entries without the custom names, 73 or 70 with them. It must equal the number of
// emit calls exactly, because writeParameters indexes an existing list by that count.
constexpr size_t layoutSize(bool position, bool includeARKitCustom) {
  return kStandardIDs.size() - (position ? 0 : 3) + (includeARKitCustom ? kARKitNames.size() : 0);
}

// Hands every parameter in list order to emit(id, value).
template <class Emit>
void emitParameters(const UnitSlots& units, const TrackingSnapshot& snapshot, bool includeARKitCustom, Emit&& emit) {
  auto u = [&units](size_t index) { return units[index]; };
  const bool m = snapshot.isPreviewMirrored;
  const float yaw = degrees(snapshot.angleYaw);
  const float pitch = degrees(snapshot.anglePitch);
  const float roll = degrees(snapshot.angleRoll);
  const float tongue = unitValue(snapshot.tongueOut);

  // Mirroring flips yaw, roll and the X position; pitch and the blendshape formulas ignore it.
  emit(kStandardIDs[0], angleParameter(m ? -yaw : yaw));
  emit(kStandardIDs[1], angleParameter(-pitch));
  emit(kStandardIDs[2], angleParameter(m ? roll : -roll));
  const auto& t = snapshot.poseTranslation;
  if (t.size() >= 3) {
    // The largest component picks the unit for all three, so one vector is never scaled with mixed
    // units. Depth gets half the scale of X and Y: 0.1 m or 100 mm sideways gives 10, but the same
    // distance in Z gives -5.
    float largest = std::max({std::fabs(t[0]), std::fabs(t[1]), std::fabs(t[2])});
    bool millimetres = largest > 5.0f;
    float s = millimetres ? 0.1f : 100.0f;
    float g = millimetres ? 0.05f : 50.0f;
    float x = t[0] * s;
    if (m) x = -x;
    emit(kStandardIDs[3], clamp(x, -30, 30));
    emit(kStandardIDs[4], clamp(t[1] * s, -30, 30));
    emit(kStandardIDs[5], clamp(-(t[2] * g), -30, 30));
  }

  // An open eye (blink 0) gives 1, and the offset makes the eye fully closed from a blink of 0.8:
  // 0.2 * 1.25 - 0.25 = 0.
  emit(kStandardIDs[6], clamp((1 - u(slot("eyeBlinkLeft"))) * 1.25f - 0.25f, 0, 1.25f));
  emit(kStandardIDs[7], clamp((1 - u(slot("eyeBlinkRight"))) * 1.25f - 0.25f, 0, 1.25f));

  // Each term has a dead zone, so a resting face gives exactly 0.5. Both smiles at 0.35 give a =
  // 0.5 and a result of 1.
  float a = max0(u(slot("mouthSmileLeft")) + u(slot("mouthSmileRight")) - 0.2f);
  float b = max0(u(slot("mouthShrugLower")) - 0.4f);
  // Must not go below 0: std::pow of a negative base with exponent 0.4 is NaN.
  float c = max0((u(slot("browDownLeft")) + u(slot("browDownRight"))) * 0.5f - 0.3f);
  emit(kStandardIDs[8], clamp(a - b - 1.5f * std::pow(c, 0.4f) + 0.5f, 0, 1));
  emit(kStandardIDs[9], clamp(max0(u(slot("jawOpen")) - u(slot("mouthClose"))) * 1.2f, 0, 1.2f));
  emit(kStandardIDs[10], tongue >= 0.4f ? 1.0f : 0.0f);
  emit(kStandardIDs[11], clamp(u(slot("cheekPuff")) * 2, 0, 2));
  emit(kStandardIDs[12], clamp((u(slot("mouthLeft")) - u(slot("mouthRight"))) * 2, -2, 2));
  emit(kStandardIDs[13], clamp(u(slot("browInnerUp")) * 2, 0, 2));
  // Rests at 0.5; an outer brow raised by 0.25 with no brow down gives (0.5 + 1) * 0.5 = 0.75.
  emit(kStandardIDs[14], clamp(((u(slot("browOuterUpLeft")) - u(slot("browDownLeft"))) * 2 + 1) * 0.5f, 0, 1));
  emit(kStandardIDs[15], clamp(((u(slot("browOuterUpRight")) - u(slot("browDownRight"))) * 2 + 1) * 0.5f, 0, 1));
  // The left eye uses in minus out and the right eye out minus in, so both eyes turning to the
  // same side give the same sign.
  emit(kStandardIDs[16], clamp((u(slot("eyeLookInLeft")) - u(slot("eyeLookOutLeft"))) * 1.5f, -1.5f, 1.5f));
  emit(kStandardIDs[17], clamp((u(slot("eyeLookDownLeft")) - u(slot("eyeLookUpLeft"))) * 1.5f, -1.5f, 1.5f));
  emit(kStandardIDs[18], clamp((u(slot("eyeLookOutRight")) - u(slot("eyeLookInRight"))) * 1.5f, -1.5f, 1.5f));
  emit(kStandardIDs[19], clamp((u(slot("eyeLookDownRight")) - u(slot("eyeLookUpRight"))) * 1.5f, -1.5f, 1.5f));
  // A switch that needs both shapes: 0.6 * 0.6 = 0.36 turns it on, 0.5 * 0.5 = 0.25 does not.
  emit(kStandardIDs[20], u(slot("mouthShrugLower")) * u(slot("mouthRollLower")) >= 0.3f ? 1.0f : 0.0f);

  if (!includeARKitCustom) return;
  for (size_t i = 0; i < units.size(); ++i) emit(kARKitNames[i], clamp(units[i], 0, 1));
  emit(kARKitNames[51], tongue);
}

}  // namespace

// The position in the key list is the slot itself, as both follow kARKitNames. The tongue has no
// key and yields -1.
int unitSlot(std::string_view faceKitName) {
  const std::string key = FaceKitBlendshapeUtil::normalizeFaceKitName(faceKitName);
  const auto& keys = arkitLookupKeys();
  const auto found = std::find(keys.begin(), keys.end(), key);
  return found == keys.end() ? -1 : static_cast<int>(found - keys.begin());
}

UnitSlots unitSlots(const TrackingSnapshot& snapshot) {
  UnitSlots units{};
  for (const BlendshapeValue& blendshape : snapshot.blendshapes) {
    const int index = unitSlot(blendshape.name);
    // When two blendshapes lead to the same slot, the later one wins.
    if (index >= 0) units[static_cast<size_t>(index)] = unitValue(blendshape.value);
  }
  return units;
}

void writeParameters(const UnitSlots& units, const TrackingSnapshot& snapshot, bool includeARKitCustom,
                     std::vector<Param>& params) {
  // The four layouts differ in length, so the length tells whether the ids are in place.
  const size_t size = layoutSize(snapshot.poseTranslation.size() >= 3, includeARKitCustom);
  // Only the length is compared, not the ids, so a list of matching length must come from an
  // earlier call.
  if (params.size() == size) {
    size_t next = 0;
    emitParameters(units, snapshot, includeARKitCustom, [&](std::string_view, float value) { params[next++].value = value; });
    return;
  }
  params.clear();
  params.reserve(size);
  emitParameters(units, snapshot, includeARKitCustom,
                 [&](std::string_view id, float value) { params.push_back({std::string(id), value}); });
}

std::vector<Param> standardParameters(const TrackingSnapshot& snapshot, bool includeARKitCustom) {
  std::vector<Param> params;
  writeParameters(unitSlots(snapshot), snapshot, includeARKitCustom, params);
  return params;
}

// Builds the whole list for each lookup. CheekPuff and TongueOut occur in both halves, and the
// standard one comes first: a cheekPuff of 0.7 returns 1.4, not the custom 0.7.
std::optional<float> rawValue(std::string_view inputID, const TrackingSnapshot& snapshot, bool includeARKitCustom) {
  for (const Param& param : standardParameters(snapshot, includeARKitCustom)) {
    if (param.id == inputID) return param.value;
  }
  return std::nullopt;
}

}  // namespace kanvel::vts::VTubeStudioParameterMapper

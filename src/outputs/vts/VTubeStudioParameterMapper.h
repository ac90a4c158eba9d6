#pragma once

#include "outputs/vts/VTubeStudioMessages.h"
#include "tracking/records/TrackingSnapshot.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One tracking snapshot to VTube Studio's input parameters: 21 standard parameters by fixed
// formulas, then (optionally) 52 ARKit-named custom parameters carrying the blendshapes. Pure and
// single precision; runs for every camera frame.
namespace kanvel::vts::VTubeStudioParameterMapper {

using Param = ParameterValue;

// ARKit name ("eyeBlinkLeft") to unit value (0...1).
using BlendshapeUnits = std::unordered_map<std::string, float>;

// The 21 standard ids in list order ("FaceAngleX" ... "FaceAngry").
const std::array<std::string_view, 21>& standardParameterIDs();

// The 52 ARKit custom names in ARKit order ("EyeBlinkLeft" ... "TongueOut").
const std::array<std::string_view, 52>& arkitCustomNames();

// A blendshape-like value as a unit value: a magnitude above 1.5 is a percentage; at most 1, never
// negative. A value that is not a number counts as 0, so one bad frame cannot poison the output.
float unitValue(float value);

// A head angle in degrees: a magnitude up to 3.2415924 is radians.
float degrees(float angle);

BlendshapeUnits blendshapeUnits(const TrackingSnapshot& snapshot);

// FacePositionX, Y and Z from a translation of at least three values (metres, or millimetres when
// a component exceeds 5); an empty list for fewer.
std::vector<Param> positionParams(std::span<const float> translation, bool mirrored);

std::vector<Param> arkitCustomParams(const BlendshapeUnits& units, float tongue);

std::vector<Param> standardParameters(const TrackingSnapshot& snapshot, bool includeARKitCustom);

// The value of the first parameter with this id, or none.
std::optional<float> rawValue(std::string_view inputID, const TrackingSnapshot& snapshot, bool includeARKitCustom);

}  // namespace kanvel::vts::VTubeStudioParameterMapper

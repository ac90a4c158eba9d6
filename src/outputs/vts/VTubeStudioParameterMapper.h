#pragma once

#include "outputs/vts/VTubeStudioMessages.h"
#include "tracking/records/TrackingSnapshot.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One tracking snapshot to VTube Studio's input parameters: 21 standard parameters by fixed
// formulas, then (optionally) 52 ARKit-named custom parameters carrying the blendshapes. Pure and
// single precision; runs for every camera frame.
namespace kanvel::vts::VTubeStudioParameterMapper {

using Param = ParameterValue;

// The 21 standard ids in list order ("FaceAngleX" ... "FaceAngry").
const std::array<std::string_view, 21>& standardParameterIDs();

// The 52 ARKit custom names in ARKit order ("EyeBlinkLeft" ... "TongueOut").
const std::array<std::string_view, 52>& arkitCustomNames();

// A blendshape-like value as a unit value: a magnitude above 1.5 is a percentage; at most 1, never
// negative. A value that is not a number counts as 0, so one bad frame cannot poison the output.
float unitValue(float value);

// A head angle in degrees: a magnitude up to 3.2415924 is radians.
float degrees(float angle);

// The unit values the formulas read, one slot per ARKit name of the custom list but the tongue
// ("eyeBlinkLeft" ... "noseSneerRight"); a name the face does not carry stays 0.
using UnitSlots = std::array<float, 51>;

// The slot a face-kit blendshape name feeds once normalised, or -1 for a name no formula reads.
int unitSlot(std::string_view faceKitName);

UnitSlots unitSlots(const TrackingSnapshot& snapshot);

// standardParameters from slots already filled, written into `params`: a list of the same layout
// from an earlier call (the same include flag, a translation or not) keeps its ids and only takes
// the new values, so a steady stream allocates nothing; any other list is rebuilt.
void writeParameters(const UnitSlots& units, const TrackingSnapshot& snapshot, bool includeARKitCustom,
                     std::vector<Param>& params);

// FacePositionX, Y and Z come from a translation of at least three values (metres, or millimetres
// when a component exceeds 5) and are left out for fewer.
std::vector<Param> standardParameters(const TrackingSnapshot& snapshot, bool includeARKitCustom);

// The value of the first parameter with this id, or none.
std::optional<float> rawValue(std::string_view inputID, const TrackingSnapshot& snapshot, bool includeARKitCustom);

}  // namespace kanvel::vts::VTubeStudioParameterMapper

#pragma once

#include "tracking/records/VectorTypes.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kanvel {

struct TrackingSnapshot;

inline constexpr std::string_view kVMCBonePositionAddress = "/VMC/Ext/Bone/Pos";
inline constexpr std::string_view kVMCHeadBoneName = "Head";

// The tracked head as the local rotation of a VMC receiver's "Head" bone, in Unity's axes (left-handed:
// x to the avatar's right, y up, z forward, where the avatar faces).
//
// The tracker's angles (radians) decompose R = Ry(yaw) Rx(pitch) Rz(roll) in a right-handed frame whose
// x is the performer's left, y up and z out of the face: a positive yaw turns the face to the
// performer's left, a positive pitch tips it down, a positive roll lowers the right ear to the right
// shoulder. Unity's x is the avatar's right, so the frame is reflected in x: R' = S R S with
// S = diag(-1, 1, 1), which keeps the quaternion's x and negates its y and z. That is
// Quaternion.Euler(pitch, -yaw, -roll) in Unity's terms: the avatar turns, nods and tilts to its own
// side as the performer does (not mirrored, as the blendshapes are not). A NaN or infinite angle
// counts as 0.
Quatf vmcHeadRotation(float yaw, float pitch, float roll);

// "/VMC/Ext/Bone/Pos" for "Head": the name, then the local position x, y, z, then the rotation's
// x, y, z, w, all float32. The position is 0, 0, 0: how far the head sits above the neck is the
// receiver's avatar's own measure, which the tracker cannot know.
void appendHeadBoneMessage(std::vector<uint8_t>& out, const TrackingSnapshot& snapshot);

}  // namespace kanvel

#pragma once

#include "tracking/records/VectorTypes.h"

#include <span>

// Rotation conversions the pipeline needs beyond FaceKitBlendshapeUtil. Single precision.
namespace kanvel::RotationMath {

// The unit quaternion of a rotation matrix (trace method, branching on the largest diagonal
// element so that no square root of a small number decides the result).
Quatf quaternion(const Mat3f& m);

// The unit quaternion of nine row-major values; fewer than nine give the identity.
Quatf quaternion(std::span<const float> values);

// Spherical interpolation from q0 to q1 by t along the short arc, normalised; a zero-length result
// becomes the identity.
Quatf slerp(const Quatf& q0, const Quatf& q1, float t);

}  // namespace kanvel::RotationMath

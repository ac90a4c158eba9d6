#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tracking/records/VectorTypes.h"

// Pure helpers shared by the tracker, the pipeline and every output: face-kit names to ARKit-style
// names, rotation lists to matrices and quaternions, the open/close window of a raw value, and the
// yaw-pitch-roll decomposition of a head rotation. All single precision; none keeps state.
namespace kanvel::FaceKitBlendshapeUtil {

// "eyeBlink_L" -> "eyeBlinkLeft", "tongue_out" -> "tongueOut", "studio_blink_left" -> "studioBlinkLeft".
// The first letter is never changed, so "TongueOut" stays as it is.
std::string normalizeFaceKitName(std::string_view name);

// Row r, column c is values[r * 3 + c]; fewer than 9 values give the identity.
Mat3f rotationMatrix(std::span<const float> values);

// The 9 row-major values of the rotation of `q` after normalising it (zero length: identity).
std::vector<float> rotationMatrixValues(const Quatf& q);

// Maps a raw value (a percentage when its magnitude exceeds 1.5) through the window open..close
// onto 0..1.
float mapClamp(float value, float open, float close);

struct YawPitchRoll {
  float yaw = 0;
  float pitch = 0;
  float roll = 0;
  bool operator==(const YawPitchRoll&) const = default;
};

// Decomposes R = Ry(yaw) * Rx(pitch) * Rz(roll), radians; near +-90 degrees of pitch roll is 0.
YawPitchRoll eulerYXZ(const Quatf& q);

// The unit quaternion of a rotation matrix (trace method, branching on the largest diagonal element).
Quatf quaternion(const Mat3f& matrix);

// The unit form of `q`; a quaternion without a positive length becomes the identity.
Quatf normalized(const Quatf& q);

// Trims white space and line breaks (ASCII and the Unicode space characters) from both ends.
std::string_view trimmedWhitespace(std::string_view text);

}  // namespace kanvel::FaceKitBlendshapeUtil

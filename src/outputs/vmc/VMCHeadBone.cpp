#include "outputs/vmc/VMCHeadBone.h"

#include "outputs/vmc/OSCEncoder.h"
#include "tracking/records/TrackingSnapshot.h"

#include <cmath>

namespace kanvel {
namespace {

double finiteOrZero(float angle) { return std::isfinite(angle) ? static_cast<double>(angle) : 0.0; }

}  // namespace

Quatf vmcHeadRotation(float yaw, float pitch, float roll) {
  const double y = finiteOrZero(yaw) / 2, p = finiteOrZero(pitch) / 2, r = finiteOrZero(roll) / 2;
  const double cy = std::cos(y), sy = std::sin(y), cp = std::cos(p), sp = std::sin(p), cr = std::cos(r),
               sr = std::sin(r);
  // The tracker's q = qy(yaw) qx(pitch) qz(roll), written out; then y and z negated for Unity's axes.
  const double qx = cy * sp * cr + sy * cp * sr;
  const double qy = sy * cp * cr - cy * sp * sr;
  const double qz = cy * cp * sr - sy * sp * cr;
  const double qw = cy * cp * cr + sy * sp * sr;
  return {static_cast<float>(qx), static_cast<float>(-qy), static_cast<float>(-qz), static_cast<float>(qw)};
}

void appendHeadBoneMessage(std::vector<uint8_t>& out, const TrackingSnapshot& snapshot) {
  const Quatf q = vmcHeadRotation(snapshot.angleYaw, snapshot.anglePitch, snapshot.angleRoll);
  OSCEncoder::appendOscString(out, kVMCBonePositionAddress);
  OSCEncoder::appendOscString(out, ",sfffffff");
  OSCEncoder::appendOscString(out, kVMCHeadBoneName);
  for (const float value : {0.0f, 0.0f, 0.0f, q.x, q.y, q.z, q.w}) OSCEncoder::appendFloat32(out, value);
}

}  // namespace kanvel

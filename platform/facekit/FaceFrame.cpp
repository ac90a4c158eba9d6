#include "platform/facekit/FaceFrame.h"

#include <array>
#include <cmath>

namespace kanvel::facekit {

namespace {

// Millimetres behind the nose tip, for the 68 points of a generic adult face; the subject's left
// half mirrors the right. Only the depths are needed: the points' other two coordinates come from
// the image.
constexpr std::array<double, 68> kDepth = {
    -95, -92, -86, -78, -66, -52, -40, -32, -28, -32, -40, -52, -66, -78, -86, -92, -95,  // outline 0-16
    -40, -30, -23, -19, -18, -18, -19, -23, -30, -40,                                     // brows 17-26
    -20, -13, -6, 0, -15, -11, -9, -11, -15,                                              // nose 27-35
    -34, -27, -26, -28, -27, -29, -28, -26, -27, -34, -29, -27,                           // eyes 36-47
    -30, -20, -14, -12, -14, -20, -30, -22, -17, -15, -17, -22,                           // outer lips 48-59
    -30, -17, -15, -17, -30, -18, -16, -18};                                              // inner lips 60-67

}  // namespace

double FaceFrame::depthOf(int index) { return index >= 0 && index < 68 ? kDepth[std::size_t(index)] : -25; }

FaceFrame::FaceFrame(const Shape68& shape, const HeadPose& pose, const CameraMatrix& camera) : camera_(camera) {
  const auto& r = pose.rotation;
  for (int i = 0; i < 3; ++i) {
    a_[i] = r[i * 3] / 1000, b_[i] = r[i * 3 + 1] / 1000, c_[i] = r[i * 3 + 2] / 1000;
    t_[i] = pose.translation[i];
  }
  Point2 last{};
  for (int i = 0; i < 68; ++i) {
    const Point2 p = carry(shape[i], kDepth[std::size_t(i)]);
    points_[i] = std::isfinite(p.x + p.y) ? last = p : last;
  }
}

Point2 FaceFrame::carry(Point2 image, double depth) const {
  // Camera space has x to the image's right, y up and z toward the viewer, so a point P projects
  // to u = cx + fx P.x / -P.z and v = cy + fy P.y / P.z. With P = X a + Y b + (depth c + t) both are
  // linear in the unknown face coordinates X and Y.
  double d[3];
  for (int i = 0; i < 3; ++i) d[i] = depth * c_[i] + t_[i];
  const double du = image.x - camera_.cx, dv = image.y - camera_.cy;
  const double m11 = -du * a_[2] - camera_.fx * a_[0], m12 = -du * b_[2] - camera_.fx * b_[0];
  const double r1 = du * d[2] + camera_.fx * d[0];
  const double m21 = -dv * a_[2] + camera_.fy * a_[1], m22 = -dv * b_[2] + camera_.fy * b_[1];
  const double r2 = dv * d[2] - camera_.fy * d[1];
  const double det = m11 * m22 - m12 * m21;
  if (!(std::abs(det) > 1e-12)) return {NAN, NAN};
  const double x = (r1 * m22 - r2 * m12) / det, y = (m11 * r2 - m21 * r1) / det;
  return {x, -y};
}

}  // namespace kanvel::facekit

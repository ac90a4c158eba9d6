#include "platform/facekit/EyeGaze.h"

#include <algorithm>
#include <cmath>

namespace kanvel::facekit {

namespace {

// An eyeball sits behind the corners' midpoint; its radius is about 0.63 of the corner distance. The
// iris on its front lies about as deep as the lids (millimetres behind the nose tip).
constexpr double kRadiusPerCornerDistance = 0.631;
constexpr double kIrisDepth = -26;

}  // namespace

EyeAngles EyeGaze::measure(const FaceFrame& frame, int first, Point2 iris) {
  const Point2 a = frame.points()[std::size_t(first)], b = frame.points()[std::size_t(first + 3)];
  const Point2 centre = midpoint(a, b);
  const double radius = std::max(kRadiusPerCornerDistance * distance(a, b), 1e-6);
  const Point2 q = frame.carry(iris, kIrisDepth);
  if (!std::isfinite(q.x + q.y)) return {};
  // Face millimetres have x to the subject's left (the image's right) and y down.
  return {std::asin(std::clamp((q.x - centre.x) / radius, -1.0, 1.0)), std::asin(std::clamp((centre.y - q.y) / radius, -1.0, 1.0))};
}

EyeAngles EyeGaze::follow(Eye& eye, const EyeAngles& now, bool closed) {
  if (closed && eye.started) return eye.held;
  // Against the eye's own usual place: the mesh puts an iris that looks into the camera a little
  // off the corners' middle, differently for each face.
  eye.yaw.update(now.yaw), eye.pitch.update(now.pitch);
  eye.held = {now.yaw - eye.yaw.median(), now.pitch - eye.pitch.median()};
  eye.started = true;
  return eye.held;
}

double EyeGaze::sharedPitch(const EyePair& eyes, double leftWeight, double rightWeight) {
  const double l = eyes.left.pitch, r = eyes.right.pitch;
  if (leftWeight > 0 && rightWeight > 0 && l * r > 0) return std::abs(l) > std::abs(r) ? l : r;
  const double total = leftWeight + rightWeight;
  if (!(total > 0)) return (l + r) / 2;
  return (l * leftWeight + r * rightWeight) / total;
}

EyePair EyeGaze::update(const FaceFrame& frame, const Mesh& points, double blinkLeft, double blinkRight) {
  const auto& l = points[mesh::leftIris];
  const auto& r = points[mesh::rightIris];
  EyePair eyes;
  eyes.left = follow(left_, measure(frame, 42, {l.x, l.y}), blinkLeft >= kClosedBlink);
  eyes.right = follow(right_, measure(frame, 36, {r.x, r.y}), blinkRight >= kClosedBlink);
  // The eyes turn up and down together (unlike sideways, where they converge on what is near), so
  // one pitch is read for both. Each eye alone reads its own share of a glance, as a landmark model
  // draws what it places toward its mean shape: on the sample clip one eye's glances down read under
  // a third of the other's, and which eye reads less changes from shot to shot. An eye counts by how
  // much of it the picture shows: by its width there, less as its lids close over the iris, and
  // nothing closed.
  auto seen = [&](int outer, int inner, double blink) {
    const double span = std::hypot(points[std::size_t(outer)].x - points[std::size_t(inner)].x, points[std::size_t(outer)].y - points[std::size_t(inner)].y);
    return span * span * std::max(0.0, 1 - blink / kClosedBlink);
  };
  const double pitch = sharedPitch(eyes, seen(mesh::leftEyeOuter, mesh::leftEyeInner, blinkLeft),
                                   seen(mesh::rightEyeOuter, mesh::rightEyeInner, blinkRight));
  eyes.left.pitch = eyes.right.pitch = pitch;
  return eyes;
}

void EyeGaze::writeLookShapes(const EyePair& eyes, std::array<float, keys::kBlendshapeCount>& blendshapes) {
  auto share = [](double angle, double travel) { return float(std::clamp(angle / travel, 0.0, 1.0)); };
  // Yaw is toward the image's right: the subject's left, out for the left eye and in for the right.
  blendshapes[keys::eyeLookOut_L] = share(eyes.left.yaw, kFullTravelSideways);
  blendshapes[keys::eyeLookIn_L] = share(-eyes.left.yaw, kFullTravelSideways);
  blendshapes[keys::eyeLookIn_R] = share(eyes.right.yaw, kFullTravelSideways);
  blendshapes[keys::eyeLookOut_R] = share(-eyes.right.yaw, kFullTravelSideways);
  blendshapes[keys::eyeLookUp_L] = share(eyes.left.pitch, kFullTravelUp);
  blendshapes[keys::eyeLookDown_L] = share(-eyes.left.pitch, kFullTravelDown);
  blendshapes[keys::eyeLookUp_R] = share(eyes.right.pitch, kFullTravelUp);
  blendshapes[keys::eyeLookDown_R] = share(-eyes.right.pitch, kFullTravelDown);
}

void EyeGaze::restart() {
  left_ = Eye{};
  right_ = Eye{};
}

}  // namespace kanvel::facekit

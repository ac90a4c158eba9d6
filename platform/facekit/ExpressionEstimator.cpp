#include "platform/facekit/ExpressionEstimator.h"

#include <algorithm>
#include <cmath>

#include "platform/facekit/FaceKitKeys.h"

namespace kanvel::facekit {

namespace {

using F = ExpressionEstimator::Feature;

constexpr double kFloor = 0.06;
// Eye measures are per eye width (about a third of the eye distance) or, for the openness, per a
// unit of about that size.
constexpr double kEyeFloor = 0.06;
// EyeOpenness of an ordinary open eye.
constexpr double kOpenEyeRest = 0.8;

// The shape in a face-aligned frame: origin between the eye centres, x along the eye line toward the
// image's right, y down, in units of the distance between the eye centres.
struct Aligned {
  Shape68 p;
  Point2 origin;
  double unit = 1, cosine = 1, sine = 0;
  Point2 toFace(Point2 q) const {
    const double x = q.x - origin.x, y = q.y - origin.y;
    return {(x * cosine + y * sine) / unit, (-x * sine + y * cosine) / unit};
  }
};

Aligned align(const Shape68& s) {
  const Point2 right = midpoint(s[36], s[39]), left = midpoint(s[42], s[45]);
  Aligned a;
  a.origin = midpoint(right, left);
  a.unit = std::max(distance(right, left), 1e-6);
  a.cosine = (left.x - right.x) / a.unit, a.sine = (left.y - right.y) / a.unit;
  for (int i = 0; i < 68; ++i) a.p[i] = a.toFace(s[i]);
  return a;
}

// How far the lower lid lies below the corner line, per eye width: a cheek raise lifts it.
double lowerLid(const Shape68& p, int first) {
  const double width = std::max(distance(p[first], p[first + 3]), 1e-6);
  const double cornerY = (p[first].y + p[first + 3].y) / 2;
  return ((p[first + 4].y + p[first + 5].y) / 2 - cornerY) / width;
}

// A band around rest that reads as rest: a measurement that wavers a little on a still face would
// show the performer a flutter.
constexpr double kRestBand = 0.12;
double restBand(double f) { return std::copysign(std::max(std::abs(f) - kRestBand, 0.0) / (1 - kRestBand), f); }

double pos(double f) { return std::max(f, 0.0); }
double neg(double f) { return std::max(-f, 0.0); }
float unit(double v) { return float(std::clamp(v, 0.0, 1.0)); }
float ramp(double value, double from, double to) { return unit((value - from) / (to - from)); }

// An eyeball sits behind the corners' midpoint at 0.385 of the corner distance, so its radius is
// about 0.63 of that distance.
EyeAngles eyeAngles(const Aligned& a, int first, const Pupil& pupil) {
  const Point2 inner = a.p[first], outer = a.p[first + 3];
  const Point2 centre = midpoint(inner, outer);
  const double radius = std::max(0.631 * distance(inner, outer), 1e-6);
  const Point2 q = a.toFace(pupil.position);
  return {std::asin(std::clamp((q.x - centre.x) / radius, -1.0, 1.0)), std::asin(std::clamp((centre.y - q.y) / radius, -1.0, 1.0))};
}

}  // namespace

ExpressionEstimator::ExpressionEstimator() {
  // Every range is at least kFloor eye distances: the landmarks hold still to about a thousandth of
  // that, and a relative margin alone would let a small ratio (a thin lip) turn that into a full
  // expression. Width and corner reach move little, so a smaller relative margin counts for them.
  for (auto& f : features_) f = AdaptiveFeature(AdaptiveFeature::kDefaultMargin, kFloor);
  features_[F::browSteepLeft] = features_[F::browSteepRight] = AdaptiveFeature(0.05, kFloor);
  features_[F::mouthWidth] = AdaptiveFeature(0.02, kFloor);
  features_[F::cornerOutLeft] = features_[F::cornerOutRight] = AdaptiveFeature(0.02, kFloor);
  features_[F::lipGap] = AdaptiveFeature(0.15, 0.08);
  // Until a blink has been seen, an eye must close to about two thirds of its rest to read as
  // closing: a performer who starts wide-eyed does not blink when the eyes relax.
  // A single frame of a new track is judged against an ordinary open eye.
  features_[F::eyeOpenLeft] = features_[F::eyeOpenRight] = AdaptiveFeature(0.35, kEyeFloor, kOpenEyeRest);
  features_[F::lowerLidLeft] = features_[F::lowerLidRight] = AdaptiveFeature(0.15, kEyeFloor);
  features_[F::cheekWidth] = AdaptiveFeature(0.05, 0.05);
}

void ExpressionEstimator::restart() {
  for (auto& f : features_) f.restart();
  heldLeft_ = heldRight_ = {};
  started_ = false;
}

std::array<double, ExpressionEstimator::kFeatureCount> ExpressionEstimator::measure(const Shape68& shape,
                                                                                   const EyeOpenings& openings) {
  const Aligned a = align(shape);
  const auto& p = a.p;
  std::array<double, kFeatureCount> m{};
  m[F::eyeOpenRight] = openings.right, m[F::eyeOpenLeft] = openings.left;
  m[F::lowerLidRight] = lowerLid(p, 36), m[F::lowerLidLeft] = lowerLid(p, 42);
  // Brow heights above their eye corners (y grows downward).
  m[F::browInnerRight] = p[39].y - p[21].y, m[F::browInnerLeft] = p[42].y - p[22].y;
  m[F::browOuterRight] = p[36].y - p[17].y, m[F::browOuterLeft] = p[45].y - p[26].y;
  m[F::browSteepRight] = p[17].y - p[21].y, m[F::browSteepLeft] = p[26].y - p[22].y;
  m[F::lipGap] = (distance(p[61], p[67]) + distance(p[62], p[66]) + distance(p[63], p[65])) / 3;
  m[F::jawDrop] = distance(p[33], p[8]);
  m[F::mouthWidth] = distance(p[48], p[54]);
  const Point2 centre = midpoint(p[51], p[57]);
  // Image-left corner (48) is the subject's right.
  m[F::cornerUpRight] = centre.y - p[48].y, m[F::cornerUpLeft] = centre.y - p[54].y;
  m[F::cornerOutRight] = centre.x - p[48].x, m[F::cornerOutLeft] = p[54].x - centre.x;
  m[F::upperLipRight] = distance(p[31], p[50]), m[F::upperLipLeft] = distance(p[35], p[52]);
  m[F::upperLipCentre] = distance(p[33], p[51]);
  m[F::lowerLipRight] = distance(p[33], p[58]), m[F::lowerLipLeft] = distance(p[33], p[56]);
  m[F::lowerLipChin] = distance(p[57], p[8]);
  m[F::upperLipThickness] = distance(p[51], p[62]);
  m[F::lowerLipThickness] = distance(p[66], p[57]);
  m[F::nostrilRight] = distance(p[31], p[39]), m[F::nostrilLeft] = distance(p[35], p[42]);
  const double noseX = (p[27].x + p[30].x + p[33].x) / 3;
  m[F::mouthShift] = centre.x - noseX;
  m[F::chinShift] = p[8].x - noseX - m[F::mouthShift] * 0.5;
  m[F::cheekWidth] = distance(p[4], p[12]) / std::max(distance(p[1], p[15]), 1e-6);
  return m;
}

ExpressionEstimate ExpressionEstimator::estimate(const Shape68& shape, const EyeOpenings& openings,
                                                 const std::optional<Pupils>& pupils) {
  using namespace keys;
  const auto raw = measure(shape, openings);
  std::array<double, kFeatureCount> f{};
  for (int i = 0; i < kFeatureCount; ++i) f[i] = restBand(features_[i].update(raw[i]));

  ExpressionEstimate e;
  auto& b = e.blendshapes;
  b[eyeBlink_L] = unit(neg(f[F::eyeOpenLeft])), b[eyeBlink_R] = unit(neg(f[F::eyeOpenRight]));
  b[eyeWide_L] = unit(pos(f[F::eyeOpenLeft])), b[eyeWide_R] = unit(pos(f[F::eyeOpenRight]));
  b[eyeSquint_L] = unit(neg(f[F::lowerLidLeft]) * (1 - b[eyeBlink_L]));
  b[eyeSquint_R] = unit(neg(f[F::lowerLidRight]) * (1 - b[eyeBlink_R]));

  b[browInnerUp] = unit(pos((f[F::browInnerLeft] + f[F::browInnerRight]) / 2));
  b[browDown_L] = unit(neg(f[F::browInnerLeft]) * 0.5 + neg(f[F::browSteepLeft]) * 0.5);
  b[browDown_R] = unit(neg(f[F::browInnerRight]) * 0.5 + neg(f[F::browSteepRight]) * 0.5);
  b[browOuterUp_L] = unit(pos(f[F::browOuterLeft])), b[browOuterUp_R] = unit(pos(f[F::browOuterRight]));

  const double open = pos(f[F::lipGap]);
  const double closedLips = 1 - std::min(open, 1.0);
  b[jawOpen] = unit(std::max(pos(f[F::jawDrop]), open));
  // The jaw drops while the lips stay together.
  b[mouthClose] = unit(pos(f[F::jawDrop]) * closedLips);
  b[mouthSmile_L] = unit(pos(f[F::cornerUpLeft])), b[mouthSmile_R] = unit(pos(f[F::cornerUpRight]));
  b[mouthFrown_L] = unit(neg(f[F::cornerUpLeft])), b[mouthFrown_R] = unit(neg(f[F::cornerUpRight]));
  // Corners pulled sideways: with the lips parted or the corners down a stretch, with the lips
  // together and the corners level a dimple.
  b[mouthStretch_L] = unit(pos(f[F::cornerOutLeft]) * (1 - b[mouthSmile_L]) * (0.5 + 0.5 * std::min(open, 1.0)));
  b[mouthStretch_R] = unit(pos(f[F::cornerOutRight]) * (1 - b[mouthSmile_R]) * (0.5 + 0.5 * std::min(open, 1.0)));
  b[mouthDimple_L] = unit(pos(f[F::cornerOutLeft]) * closedLips * (1 - b[mouthFrown_L]) * 0.5);
  b[mouthDimple_R] = unit(pos(f[F::cornerOutRight]) * closedLips * (1 - b[mouthFrown_R]) * 0.5);
  b[mouthPucker] = unit(neg(f[F::mouthWidth]) * closedLips);
  b[mouthFunnel] = unit(neg(f[F::mouthWidth]) * std::min(open, 1.0));
  b[mouthLeft] = unit(pos(f[F::mouthShift])), b[mouthRight] = unit(neg(f[F::mouthShift]));
  b[jawLeft] = unit(pos(f[F::chinShift])), b[jawRight] = unit(neg(f[F::chinShift]));
  b[mouthUpperUp_L] = unit(neg(f[F::upperLipLeft])), b[mouthUpperUp_R] = unit(neg(f[F::upperLipRight]));
  b[mouthLowerDown_L] = unit(pos(f[F::lowerLipLeft]) * (1 - pos(f[F::jawDrop]) * 0.5));
  b[mouthLowerDown_R] = unit(pos(f[F::lowerLipRight]) * (1 - pos(f[F::jawDrop]) * 0.5));
  // Lips rolled in or pressed thin show less lip; only with the mouth closed is that not an opening.
  b[mouthRollUpper] = unit(neg(f[F::upperLipThickness]) * closedLips);
  b[mouthRollLower] = unit(neg(f[F::lowerLipThickness]) * closedLips);
  const double thinner = std::min(neg(f[F::upperLipThickness]), neg(f[F::lowerLipThickness])) * closedLips;
  b[mouthPress_L] = unit(thinner * (0.5 + 0.5 * pos(f[F::cornerOutLeft])));
  b[mouthPress_R] = unit(thinner * (0.5 + 0.5 * pos(f[F::cornerOutRight])));
  // The chin pushes the lower lip up; the upper lip follows it up toward the nose.
  b[mouthShrugLower] = unit(neg(f[F::lowerLipChin]) * closedLips);
  b[mouthShrugUpper] = unit(neg(f[F::upperLipCentre]) * closedLips);
  b[noseSneer_L] = unit(neg(f[F::nostrilLeft])), b[noseSneer_R] = unit(neg(f[F::nostrilRight]));
  b[cheekPuff] = unit(pos(f[F::cheekWidth]) * closedLips);
  // A cheek raise lifts the lower lids and the mouth corners together.
  b[cheekSquint_L] = unit(std::min(neg(f[F::lowerLidLeft]), pos(f[F::cornerUpLeft])));
  b[cheekSquint_R] = unit(std::min(neg(f[F::lowerLidRight]), pos(f[F::cornerUpRight])));

  // A closed eye shows no pupil (the model then finds the lid line): the pupil holds its last place.
  const Aligned a = align(shape);
  // The eye crops are cut on whole pixels, so a pupil steps when the face drifts by one; half of
  // each step is taken at once.
  auto follow = [this](EyeAngles& held, const EyeAngles& now) {
    held = started_ ? EyeAngles{(held.yaw + now.yaw) / 2, (held.pitch + now.pitch) / 2} : now;
  };
  if (pupils && b[eyeBlink_L] < 0.5f) follow(heldLeft_, eyeAngles(a, 42, pupils->left));
  if (pupils && b[eyeBlink_R] < 0.5f) follow(heldRight_, eyeAngles(a, 36, pupils->right));
  started_ = true;
  e.leftEye = heldLeft_, e.rightEye = heldRight_;
  constexpr double kFrom = 0.05, kFull = 0.45;  // about 3 and 26 degrees
  // The subject's left eye looks out toward the image's right.
  b[eyeLookOut_L] = ramp(e.leftEye.yaw, kFrom, kFull), b[eyeLookIn_L] = ramp(-e.leftEye.yaw, kFrom, kFull);
  b[eyeLookOut_R] = ramp(-e.rightEye.yaw, kFrom, kFull), b[eyeLookIn_R] = ramp(e.rightEye.yaw, kFrom, kFull);
  b[eyeLookUp_L] = ramp(e.leftEye.pitch, kFrom, kFull), b[eyeLookDown_L] = ramp(-e.leftEye.pitch, kFrom, kFull);
  b[eyeLookUp_R] = ramp(e.rightEye.pitch, kFrom, kFull), b[eyeLookDown_R] = ramp(-e.rightEye.pitch, kFrom, kFull);
  return e;
}

}  // namespace kanvel::facekit

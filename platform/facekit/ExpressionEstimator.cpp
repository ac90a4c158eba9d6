#include "platform/facekit/ExpressionEstimator.h"

#include <algorithm>
#include <cmath>

#include "platform/facekit/FaceKitKeys.h"

namespace kanvel::facekit {

namespace {

using F = ExpressionEstimator::Feature;

// An eye opening (EyeOpenness's units) within this of the eye's rest reads as rest.
constexpr double kEyeFloor = 0.06;
// EyeOpenness of an ordinary open eye.
constexpr double kOpenEyeRest = 0.8;

// The face's points in the face's own frame, made level along the eye line (what roll the fitted pose
// left) with the origin between the eye centres, x toward the image's right and y down; x in units
// of the distance between the eye centres, y in units of the height from the eye line to the nose's
// base, scaled so that on the generic face both units are one eye distance. Each axis has its own
// unit: a pose fitted a little off, or a face narrowed on screen as a turn narrows it, stretches
// one axis and not the other, and would read as a brow raised or a jaw dropped.
constexpr double kGenericNoseHeight = 45.9 / 62;  // eye line to nose base, per eye distance

struct Aligned {
  Shape68 p;
  Point2 origin;
  double xUnit = 1, yUnit = 1, cosine = 1, sine = 0;
  Point2 toFace(Point2 q) const {
    const double x = q.x - origin.x, y = q.y - origin.y;
    return {(x * cosine + y * sine) / xUnit, (-x * sine + y * cosine) / yUnit};
  }
};

Aligned align(const Shape68& s) {
  const Point2 right = midpoint(s[36], s[39]), left = midpoint(s[42], s[45]);
  Aligned a;
  a.origin = midpoint(right, left);
  const double eyes = std::max(distance(right, left), 1e-6);
  a.cosine = (left.x - right.x) / eyes, a.sine = (left.y - right.y) / eyes;
  a.xUnit = eyes;
  double base = 0;
  for (int i = 31; i <= 35; ++i) base += a.toFace(s[i]).y / 5;
  a.yUnit = std::max(base, 1e-6) / kGenericNoseHeight;
  for (int i = 0; i < 68; ++i) a.p[i] = a.toFace(s[i]);
  return a;
}

// How far the lower lid lies below the corner line, per eye width: a cheek raise lifts it.
double lowerLid(const Shape68& p, int first) {
  const double width = std::max(distance(p[first], p[first + 3]), 1e-6);
  const double cornerY = (p[first].y + p[first + 3].y) / 2;
  return ((p[first + 4].y + p[first + 5].y) / 2 - cornerY) / width;
}

double pos(double f) { return std::max(f, 0.0); }
double neg(double f) { return std::max(-f, 0.0); }
float unit(double v) { return float(std::clamp(v, 0.0, 1.0)); }
float ramp(double value, double from, double to) { return unit((value - from) / (to - from)); }

// An eyeball sits behind the corners' midpoint at 0.385 of the corner distance, so its radius is
// about 0.63 of that distance. The pupil on its front lies about as deep as the lids (millimetres
// behind the nose tip).
constexpr double kPupilDepth = -26;

EyeAngles eyeAngles(const FaceFrame& frame, const Aligned& a, int first, const Pupil& pupil) {
  const Point2 inner = a.p[first], outer = a.p[first + 3];
  const Point2 centre = midpoint(inner, outer);
  const double radius = std::max(0.631 * distance(inner, outer), 1e-6);
  const Point2 q = a.toFace(frame.carry(pupil.position, kPupilDepth));
  return {std::asin(std::clamp((q.x - centre.x) / radius, -1.0, 1.0)), std::asin(std::clamp((centre.y - q.y) / radius, -1.0, 1.0))};
}

}  // namespace

ExpressionEstimator::ExpressionEstimator() {
  // Floors and least ranges in the features' own units (eye distances across, the same scaled
  // height down): each floor lies just above what the feature wanders by when a still face is
  // rolled, zoomed, squeezed and panned about the picture, so only a face that moves reads.
  using S = AdaptiveFeature::Spans;
  auto set = [this](std::initializer_list<Feature> which, S spans) {
    for (Feature f : which) features_[f] = AdaptiveFeature(spans);
  };
  set({F::lowerLidLeft, F::lowerLidRight}, S{0.03, 0.08, 0});
  set({F::browInnerLeft, F::browInnerRight, F::browOuterLeft, F::browOuterRight}, S{0.045, 0.14, 0});
  set({F::browSteepLeft, F::browSteepRight}, S{0.04, 0.12, 0});
  set({F::lipGap}, S{0.035, 0.15, 0});
  set({F::jawDrop}, S{0.09, 0.25, 0});
  set({F::mouthWidth}, S{0.025, 0.08, 0});
  set({F::cornerUpLeft, F::cornerUpRight}, S{0.03, 0.08, 0});
  set({F::cornerOutLeft, F::cornerOutRight}, S{0.018, 0.06, 0});
  set({F::upperLipLeft, F::upperLipRight, F::upperLipCentre}, S{0.02, 0.06, 0});
  set({F::lowerLipLeft, F::lowerLipRight}, S{0.045, 0.15, 0});
  set({F::lowerLipChin}, S{0.045, 0.12, 0});
  set({F::upperLipThickness, F::lowerLipThickness}, S{0.015, 0.04, 0});
  set({F::nostrilLeft, F::nostrilRight}, S{0.018, 0.05, 0});
  set({F::mouthShift}, S{0.03, 0.08, 0});
  set({F::chinShift}, S{0.1, 0.2, 0});
  set({F::cheekWidth}, S{0.02, 0.05, 0});
  // Until a blink has been seen, an eye must close to about two thirds of its rest to read as
  // closing: a performer who starts wide-eyed does not blink when the eyes relax.
  // A single frame of a new track is judged against an ordinary open eye.
  features_[F::eyeOpenLeft] = features_[F::eyeOpenRight] = AdaptiveFeature(S{kEyeFloor, 0, 0.35}, kOpenEyeRest);
}

void ExpressionEstimator::restart() {
  for (auto& f : features_) f.restart();
  for (auto* rest : {&leftRest_, &rightRest_}) {
    for (auto& f : *rest) f.restart();
  }
  held_ = {};
  started_ = false;
}

std::array<double, ExpressionEstimator::kFeatureCount> ExpressionEstimator::measure(const FaceFrame& frame,
                                                                                   const EyeOpenings& openings) {
  const Aligned a = align(frame.points());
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
  // Against the nose's base, which lies about as deep as the mouth: the bridge and the tip stand
  // further out, and a face narrowed on screen is where the landmark model bends them most.
  m[F::mouthShift] = centre.x - p[33].x;
  m[F::chinShift] = p[8].x - p[33].x - m[F::mouthShift] * 0.5;
  m[F::cheekWidth] = distance(p[4], p[12]) / std::max(distance(p[1], p[15]), 1e-6);
  return m;
}

ExpressionEstimate ExpressionEstimator::estimate(const Shape68& shape, const EyeOpenings& openings,
                                                 const std::optional<Pupils>& pupils, const HeadPose& pose,
                                                 const CameraMatrix& camera) {
  using namespace keys;
  const FaceFrame frame(shape, pose, camera);
  const auto raw = measure(frame, openings);
  std::array<double, kFeatureCount> f{};
  for (int i = 0; i < kFeatureCount; ++i) f[i] = features_[i].update(raw[i]);

  ExpressionEstimate e;
  auto& b = e.blendshapes;
  b[eyeBlink_L] = unit(neg(f[F::eyeOpenLeft])), b[eyeBlink_R] = unit(neg(f[F::eyeOpenRight]));
  // eyeWide stays 0. The eye's dark band follows a blink, but it hardly tells a wide eye from an
  // open one: on the sample clip's wide-eyed opening one eye of the face reads wide and the other
  // does not, and a relaxed eye looking down reads as open as a wide one. It would show the
  // performer widening one eye.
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

  // Each eye's angles against that eye's own usual place: where the gaze model puts a pupil that
  // looks straight ahead differs with the face and the eye (on the sample clip up to 12 degrees
  // upward), and a performer mostly looks at their screen.
  const Aligned a = align(frame.points());
  auto relative = [](std::array<AdaptiveFeature, 2>& rest, const EyeAngles& now) {
    rest[0].update(now.yaw), rest[1].update(now.pitch);
    return EyeAngles{now.yaw - rest[0].median(), now.pitch - rest[1].median()};
  };
  // A closed eye shows no pupil (the model then finds the lid line).
  std::optional<EyeAngles> left, right;
  if (pupils && b[eyeBlink_L] < 0.5f) left = relative(leftRest_, eyeAngles(frame, a, 42, pupils->left));
  if (pupils && b[eyeBlink_R] < 0.5f) right = relative(rightRest_, eyeAngles(frame, a, 36, pupils->right));
  // Eyes turn together. The gaze model misplaces one pupil at a time (a face narrowed on screen
  // moves the left one 25 degrees, the right one not at all), so of two eyes that agree the one
  // that turns less is taken, and two that disagree look ahead.
  auto together = [](double l, double r) { return l * r <= 0 ? 0.0 : std::abs(l) < std::abs(r) ? l : r; };
  if (left || right) {
    const EyeAngles now = left && right ? EyeAngles{together(left->yaw, right->yaw), together(left->pitch, right->pitch)}
                                        : left ? *left : *right;
    // The eye crops are cut on whole pixels, so a pupil steps when the face drifts by one; half of
    // each step is taken at once. With both eyes closed the gaze holds.
    held_ = started_ ? EyeAngles{(held_.yaw + now.yaw) / 2, (held_.pitch + now.pitch) / 2} : now;
    started_ = true;
  }
  e.leftEye = e.rightEye = held_;
  constexpr double kFrom = 0.07, kFull = 0.45;  // about 4 and 26 degrees
  // The subject's left eye looks out toward the image's right.
  b[eyeLookOut_L] = ramp(e.leftEye.yaw, kFrom, kFull), b[eyeLookIn_L] = ramp(-e.leftEye.yaw, kFrom, kFull);
  b[eyeLookOut_R] = ramp(-e.rightEye.yaw, kFrom, kFull), b[eyeLookIn_R] = ramp(e.rightEye.yaw, kFrom, kFull);
  b[eyeLookUp_L] = ramp(e.leftEye.pitch, kFrom, kFull), b[eyeLookDown_L] = ramp(-e.leftEye.pitch, kFrom, kFull);
  b[eyeLookUp_R] = ramp(e.rightEye.pitch, kFrom, kFull), b[eyeLookDown_R] = ramp(-e.rightEye.pitch, kFrom, kFull);
  return e;
}

}  // namespace kanvel::facekit

#include "platform/facekit/LandmarkExpressions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/facekit/FaceKitKeys.h"

namespace kanvel::facekit {
namespace {

using namespace keys;

double distance(Point2 a, Point2 b) { return std::hypot(a.x - b.x, a.y - b.y); }
Point2 mid(Point2 a, Point2 b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// 0 at `from`, 1 at `to` (either direction), clamped.
float ramp(double value, double from, double to) {
  if (to == from) return 0;
  return static_cast<float>(std::clamp((value - from) / (to - from), 0.0, 1.0));
}

// The shape in a face-aligned frame: origin between the eye centres, x along the eye line toward the
// image's right, y down, in units of the distance between the eye centres. Undoes roll and scale.
struct AlignedShape {
  std::array<Point2, 68> p;
};

Point2 eyeCentre(const Shape68& s, int first) {
  Point2 c;
  for (int i = first; i < first + 6; ++i) c = {c.x + s[i].x / 6, c.y + s[i].y / 6};
  return c;
}

AlignedShape align(const Shape68& s) {
  const Point2 right = eyeCentre(s, 36), left = eyeCentre(s, 42);
  const Point2 origin = mid(right, left);
  const double dx = left.x - right.x, dy = left.y - right.y;
  const double unit = std::max(std::hypot(dx, dy), 1e-6);
  const double c = dx / unit, sn = dy / unit;
  AlignedShape a;
  for (int i = 0; i < 68; ++i) {
    const double x = s[i].x - origin.x, y = s[i].y - origin.y;
    a.p[i] = {(x * c + y * sn) / unit, (-x * sn + y * c) / unit};
  }
  return a;
}

double eyeAspect(const std::array<Point2, 68>& p, int first) {
  const double width = distance(p[first], p[first + 3]);
  if (width <= 1e-9) return 0;
  return (distance(p[first + 1], p[first + 5]) + distance(p[first + 2], p[first + 4])) / (2 * width);
}

// Eye openness: an open adult eye reads about 0.30, a closed one about 0.12.
constexpr double kEyeOpen = 0.29, kEyeClosed = 0.12, kEyeSquinting = 0.23, kEyeWideFrom = 0.38, kEyeWideTo = 0.52;

void eyes(const AlignedShape& a, ExpressionEstimate& e) {
  auto& b = e.blendshapes;
  e.rightEyeAspect = eyeAspect(a.p, 36);
  e.leftEyeAspect = eyeAspect(a.p, 42);
  b[eyeBlink_L] = ramp(e.leftEyeAspect, kEyeOpen, kEyeClosed);
  b[eyeBlink_R] = ramp(e.rightEyeAspect, kEyeOpen, kEyeClosed);
  // A squint narrows the eye without closing it: it rises toward half closure and fades once the
  // blink takes over.
  b[eyeSquint_L] = ramp(e.leftEyeAspect, kEyeOpen + 0.03, kEyeSquinting) * (1 - b[eyeBlink_L]);
  b[eyeSquint_R] = ramp(e.rightEyeAspect, kEyeOpen + 0.03, kEyeSquinting) * (1 - b[eyeBlink_R]);
  b[eyeWide_L] = ramp(e.leftEyeAspect, kEyeWideFrom, kEyeWideTo);
  b[eyeWide_R] = ramp(e.rightEyeAspect, kEyeWideFrom, kEyeWideTo);
}

void brows(const AlignedShape& a, ExpressionEstimate& e) {
  auto& b = e.blendshapes;
  const auto& p = a.p;
  // Height of a brow point above its eye corner (y grows downward); about 0.33 at rest.
  auto lift = [&](int brow, int eye) { return p[eye].y - p[brow].y; };
  const double innerRight = lift(21, 39), innerLeft = lift(22, 42);
  const double outerRight = lift(17, 36), outerLeft = lift(26, 45);
  const double midRight = lift(19, 37), midLeft = lift(24, 44);
  b[browInnerUp] = ramp((innerRight + innerLeft) / 2, 0.36, 0.52);
  b[browOuterUp_L] = ramp(outerLeft, 0.30, 0.46);
  b[browOuterUp_R] = ramp(outerRight, 0.30, 0.46);
  b[browDown_L] = ramp((innerLeft + midLeft) / 2, 0.30, 0.18);
  b[browDown_R] = ramp((innerRight + midRight) / 2, 0.30, 0.18);
}

void mouth(const AlignedShape& a, ExpressionEstimate& e) {
  auto& b = e.blendshapes;
  const auto& p = a.p;
  const double gap = (distance(p[61], p[67]) + distance(p[62], p[66]) + distance(p[63], p[65])) / 3;
  const double width = distance(p[48], p[54]);
  const Point2 centre = mid(mid(p[51], p[57]), mid(p[62], p[66]));
  // Corner lift above the lip centre line: positive when the corners rise (a smile).
  const double liftRight = centre.y - p[48].y, liftLeft = centre.y - p[54].y;
  // Horizontal reach of each corner from the lip centre; at rest about 0.40 each.
  const double reachRight = centre.x - p[48].x, reachLeft = p[54].x - centre.x;

  b[jawOpen] = ramp(gap, 0.03, 0.55);
  b[mouthSmile_L] = ramp(liftLeft, 0.02, 0.14);
  b[mouthSmile_R] = ramp(liftRight, 0.02, 0.14);
  b[mouthFrown_L] = ramp(-liftLeft, 0.06, 0.16);
  b[mouthFrown_R] = ramp(-liftRight, 0.06, 0.16);
  b[mouthStretch_L] = ramp(reachLeft, 0.44, 0.56) * (1 - b[mouthSmile_L]);
  b[mouthStretch_R] = ramp(reachRight, 0.44, 0.56) * (1 - b[mouthSmile_R]);
  const float narrow = ramp(width, 0.74, 0.52);
  const float open = ramp(gap, 0.06, 0.20);
  b[mouthPucker] = narrow * (1 - open);
  b[mouthFunnel] = narrow * open;

  // Sideways shifts against the nose line (nasion to nose base); +x is the image's right, which on
  // an unmirrored frame is the subject's left.
  const double noseX = (p[27].x + p[30].x + p[33].x) / 3;
  const double mouthShift = centre.x - noseX;
  b[mouthLeft] = ramp(mouthShift, 0.05, 0.20);
  b[mouthRight] = ramp(-mouthShift, 0.05, 0.20);
  const double chinShift = p[8].x - noseX - mouthShift * 0.5;
  b[jawLeft] = ramp(chinShift, 0.06, 0.25);
  b[jawRight] = ramp(-chinShift, 0.06, 0.25);

  // Cheeks: the jaw outline at the mouth's height against its width at the eyes' height swells
  // when the cheeks are puffed. Weak with the 68-point outline, so it needs a clear swell.
  const double lowerWidth = distance(p[4], p[12]), upperWidth = distance(p[1], p[15]);
  if (upperWidth > 1e-6) b[cheekPuff] = ramp(lowerWidth / upperWidth, 0.92, 1.02) * (1 - open);
}

void gazeShapes(ExpressionEstimate& e) {
  auto& b = e.blendshapes;
  constexpr double kFull = 0.6;  // a pupil offset of 0.6 half-widths is a full look
  // Left eye (image right): looking toward the image's right is looking out.
  if (e.leftEye.found) {
    b[eyeLookOut_L] = ramp(e.leftEye.horizontal, 0.08, kFull);
    b[eyeLookIn_L] = ramp(-e.leftEye.horizontal, 0.08, kFull);
    b[eyeLookUp_L] = ramp(e.leftEye.vertical, 0.12, kFull);
    b[eyeLookDown_L] = ramp(-e.leftEye.vertical, 0.12, kFull);
  }
  if (e.rightEye.found) {
    b[eyeLookOut_R] = ramp(-e.rightEye.horizontal, 0.08, kFull);
    b[eyeLookIn_R] = ramp(e.rightEye.horizontal, 0.08, kFull);
    b[eyeLookUp_R] = ramp(e.rightEye.vertical, 0.12, kFull);
    b[eyeLookDown_R] = ramp(-e.rightEye.vertical, 0.12, kFull);
  }
}

}  // namespace

EyeGaze findPupil(const Shape68& s, int first, const LumaView& luma) {
  EyeGaze gaze;
  if (luma.data == nullptr || luma.width <= 0 || luma.height <= 0) return gaze;
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  for (int i = first; i < first + 6; ++i) {
    minX = std::min(minX, s[i].x), maxX = std::max(maxX, s[i].x);
    minY = std::min(minY, s[i].y), maxY = std::max(maxY, s[i].y);
  }
  const int x0 = std::max(0, static_cast<int>(std::floor(minX))), x1 = std::min(luma.width - 1, static_cast<int>(std::ceil(maxX)));
  const int y0 = std::max(0, static_cast<int>(std::floor(minY))), y1 = std::min(luma.height - 1, static_cast<int>(std::ceil(maxY)));
  if (x1 - x0 < 4 || y1 - y0 < 2) return gaze;

  // Point-in-polygon against the six-point outline.
  auto inside = [&](double x, double y) {
    bool in = false;
    for (int i = 0, j = 5; i < 6; j = i++) {
      const Point2 a = s[first + i], b = s[first + j];
      if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
  };
  std::vector<std::pair<int, int>> pixels;
  std::vector<std::uint8_t> values;
  for (int y = y0; y <= y1; ++y) {
    const std::uint8_t* row = luma.data + static_cast<std::size_t>(y) * luma.bytesPerRow;
    for (int x = x0; x <= x1; ++x) {
      if (!inside(x + 0.5, y + 0.5)) continue;
      pixels.emplace_back(x, y);
      values.push_back(row[x]);
    }
  }
  if (pixels.size() < 8) return gaze;
  auto sorted = values;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 4, sorted.end());
  const int darkLimit = sorted[sorted.size() / 4];
  const int brightest = *std::max_element(values.begin(), values.end());
  // Without contrast between the dark quarter and the rest there is no visible pupil.
  if (brightest - darkLimit < 12) return gaze;
  double sumX = 0, sumY = 0, weight = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    if (values[i] > darkLimit) continue;
    const double w = 1.0 + (darkLimit - values[i]);
    sumX += (pixels[i].first + 0.5) * w, sumY += (pixels[i].second + 0.5) * w, weight += w;
  }
  if (weight <= 0) return gaze;
  const Point2 corner0 = s[first], corner3 = s[first + 3];
  const Point2 centre = mid(corner0, corner3);
  const double halfWidth = std::max(distance(corner0, corner3) / 2, 1e-6);
  const double halfHeight = std::max((distance(s[first + 1], s[first + 5]) + distance(s[first + 2], s[first + 4])) / 4, 1e-6);
  gaze.horizontal = std::clamp((sumX / weight - centre.x) / halfWidth, -1.0, 1.0);
  gaze.vertical = std::clamp((centre.y - sumY / weight) / halfHeight, -1.0, 1.0);
  gaze.found = true;
  return gaze;
}

ExpressionEstimate estimateExpressions(const Shape68& shape, const LumaView& luma) {
  ExpressionEstimate e;
  const AlignedShape aligned = align(shape);
  eyes(aligned, e);
  brows(aligned, e);
  mouth(aligned, e);
  // A closed eye shows no pupil; the lid's dark lashes would read as a look downward.
  if (e.blendshapes[eyeBlink_L] < 0.5f) e.leftEye = findPupil(shape, 42, luma);
  if (e.blendshapes[eyeBlink_R] < 0.5f) e.rightEye = findPupil(shape, 36, luma);
  gazeShapes(e);
  return e;
}

}  // namespace kanvel::facekit

#include "packages/focalis/FocalRecovery.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kanvel::focalis::FocalRecovery {
namespace {

constexpr int kGrid = 64;
constexpr size_t kMaxSamples = kGrid * kGrid;

struct UV {
  float u, v;
};
struct XYZ {
  float x, y, z;
};

struct Samples {
  std::vector<UV> uv;
  std::vector<XYZ> xyz;
};

struct FocalFit {
  float focal;
  float error;
};

// Pixel centres in coordinates where the half diagonal is 1: the edges sit at ±su and ±sv.
struct ImagePlane {
  float uStart, uStep, vStart, vStep;

  ImagePlane(int64_t width, int64_t height) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float a = w / h;
    const float diagonal = std::sqrt(a * a + 1.0f);
    const float su = a / diagonal;
    const float sv = 1.0f / diagonal;
    uStart = -su * (w - 1.0f) / w;
    uStep = (2.0f * su * (w - 1.0f) / w) / (w - 1.0f);
    vStart = -sv * (h - 1.0f) / h;
    vStep = (2.0f * sv * (h - 1.0f) / h) / (h - 1.0f);
  }

  float u(int64_t ix) const { return uStart + static_cast<float>(ix) * uStep; }
  float v(int64_t iy) const { return vStart + static_cast<float>(iy) * vStep; }
};

// A 64 × 64 nearest-neighbour grid over the map; small maps repeat pixels, which is kept as it is.
Samples sample(std::span<const float> points, std::optional<std::span<const float>> mask, int64_t width, int64_t height) {
  const ImagePlane plane(width, height);
  Samples samples;
  samples.uv.reserve(kMaxSamples);
  samples.xyz.reserve(kMaxSamples);
  for (int64_t r = 0; r < kGrid; ++r) {
    const int64_t iy = std::min(height * r / kGrid, height - 1);
    for (int64_t c = 0; c < kGrid; ++c) {
      const int64_t ix = std::min(width * c / kGrid, width - 1);
      const auto p = static_cast<size_t>(iy * width + ix);
      if (mask && !((*mask)[p] > 0.5f)) continue;
      const float x = points[3 * p], y = points[3 * p + 1], z = points[3 * p + 2];
      if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) continue;
      samples.uv.push_back({plane.u(ix), plane.v(iy)});
      samples.xyz.push_back({x, y, z});
    }
  }
  return samples;
}

// Squared reprojection error of a given focal at a given shift.
float reprojectionError(const Samples& samples, float focal, float shift) {
  float error = 0;
  for (size_t i = 0; i < samples.xyz.size(); ++i) {
    const auto [x, y, z] = samples.xyz[i];
    const float d = z + shift;
    if (!(std::fabs(d) >= 1e-8f)) continue;
    const float du = focal * x / d - samples.uv[i].u;
    const float dv = focal * y / d - samples.uv[i].v;
    error += du * du + dv * dv;
  }
  return error;
}

// The least-squares focal for a fixed shift, and its error.
FocalFit focalError(const Samples& samples, float shift) {
  float a = 0, b = 0;
  for (size_t i = 0; i < samples.xyz.size(); ++i) {
    const auto [x, y, z] = samples.xyz[i];
    const float d = z + shift;
    if (!(std::fabs(d) >= 1e-8f)) continue;
    const float qx = x / d, qy = y / d;
    a += qx * qx + qy * qy;
    b += qx * samples.uv[i].u + qy * samples.uv[i].v;
  }
  const float focal = a > 1e-12f ? b / a : 1.0f;
  return {focal, reprojectionError(samples, focal, shift)};
}

struct FocalShift {
  float focal;
  float shift;
};

// u = F·x/(z+s) and v = F·y/(z+s) are linear in F and s once multiplied out; a small ridge keeps the
// normal equations solvable for degenerate maps.
Result<FocalShift> linearSolve(const Samples& samples) {
  float sxx = 1e-6f, suu = 1e-6f, c = 0, b1 = 0, b2 = 0, sz = 0;
  for (size_t i = 0; i < samples.xyz.size(); ++i) {
    const auto [x, y, z] = samples.xyz[i];
    const auto [u, v] = samples.uv[i];
    sxx += x * x + y * y;
    suu += u * u + v * v;
    c -= u * x + v * y;
    b1 += z * (u * x + v * y);
    b2 -= z * (u * u + v * v);
    sz += z;
  }
  const float det = suu * sxx - c * c;
  if (!(std::fabs(det) > 1e-12f)) return Result<FocalShift>::failure(FocalisError::focalRecoveryFailed());
  float focal = (b1 * suu - b2 * c) / det;
  float shift = (b2 * sxx - b1 * c) / det;
  const float n = static_cast<float>(samples.xyz.size());
  // A shift that moves the mean depth to the camera centre makes every projection blow up.
  if (!std::isfinite(focal) || std::fabs(focal) < 1e-4f || std::fabs(sz / n + shift) < 1e-3f) {
    shift = 0;
    focal = focalError(samples, 0).focal;
  }
  if (!(std::isfinite(focal) && std::fabs(focal) > 1e-4f)) return Result<FocalShift>::failure(FocalisError::focalRecoveryFailed());
  return Result<FocalShift>::success(FocalShift{focal, shift});
}

// Ternary search on the shift around the linear solution; only the best focal is kept.
float refine(const Samples& samples, FocalShift start) {
  float bestFocal = start.focal;
  float bestError = reprojectionError(samples, start.focal, start.shift);
  float lo = start.shift - 2.0f, hi = start.shift + 2.0f;
  for (int i = 0; i < 16; ++i) {
    const float third = (hi - lo) / 3.0f;
    const float m1 = lo + third, m2 = hi - third;
    const FocalFit f1 = focalError(samples, m1);
    const FocalFit f2 = focalError(samples, m2);
    if (f1.error < f2.error) {
      if (f1.error < bestError) bestFocal = f1.focal, bestError = f1.error;
      hi = m2;
    } else {
      if (f2.error < bestError) bestFocal = f2.focal, bestError = f2.error;
      lo = m1;
    }
  }
  return bestFocal;
}

}  // namespace

Result<CameraIntrinsics> intrinsics(std::span<const float> points, std::optional<std::span<const float>> mask,
                                    int64_t width, int64_t height, bool forceSquarePixels) {
  if (width < 2 || height < 2 || points.size() != static_cast<size_t>(width * height * 3)) {
    return Result<CameraIntrinsics>::failure(FocalisError::invalidPointMap());
  }
  if (mask && mask->size() < static_cast<size_t>(width * height)) mask.reset();
  const Samples samples = sample(points, mask, width, height);
  // One sample or none says nothing about the focal length; a made-up F = 1 would be stored as an estimate.
  if (samples.xyz.size() < 2) return Result<CameraIntrinsics>::failure(FocalisError::focalRecoveryFailed());
  auto initial = linearSolve(samples);
  if (!initial) return Result<CameraIntrinsics>::failure(initial.error());
  const float halfFocal = refine(samples, initial.value()) * 0.5f;

  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float a = w / h;
  const float fyn = std::sqrt(a * a + 1.0f) * halfFocal;
  const float fy = fyn * h;
  const float fx = forceSquarePixels ? fy : (fyn / a) * w;
  if (!(std::isfinite(fx) && fx > 1.0f && std::isfinite(fy) && fy > 1.0f)) return Result<CameraIntrinsics>::failure(FocalisError::focalRecoveryFailed());
  return Result<CameraIntrinsics>::success(CameraIntrinsics{fx, fy, w * 0.5f, h * 0.5f, width, height, CameraIntrinsics::kEstimateSource});
}

}  // namespace kanvel::focalis::FocalRecovery

#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/facekit/FaceKitKeys.h"
#include "platform/facekit/SampleClip.h"
#include "tracking/facetracker/FaceCVATracker.h"

// Runs the engine over a sequence of frames the way the face tracker model does: the first frame is
// seeded with a given box, every later one with the engine's own last face box, and a frame after
// one without a face has no seed, so that the engine searches the whole frame.
namespace kanvel::test {

struct FrameReading {
  bool tracked = false;
  float yaw = 0, pitch = 0, roll = 0;  // degrees
  std::vector<float> blendshapes;
  float leftEyeYaw = 0, leftEyePitch = 0, rightEyeYaw = 0, rightEyePitch = 0;  // degrees
};

inline constexpr double kRadiansToDegrees = 57.29577951308232;

inline FrameReading readingOf(const FaceCVATrackedFaceResult& face) {
  FrameReading reading;
  reading.tracked = face.valid;
  reading.yaw = float(face.angleYaw * kRadiansToDegrees);
  reading.pitch = float(face.anglePitch * kRadiansToDegrees);
  reading.roll = float(face.angleRoll * kRadiansToDegrees);
  reading.blendshapes = face.blendshapes;
  reading.leftEyeYaw = float(face.leftEyeYaw * kRadiansToDegrees), reading.leftEyePitch = float(face.leftEyePitch * kRadiansToDegrees);
  reading.rightEyeYaw = float(face.rightEyeYaw * kRadiansToDegrees), reading.rightEyePitch = float(face.rightEyePitch * kRadiansToDegrees);
  return reading;
}

inline std::vector<FrameReading> runFrames(FaceCVATracker& tracker, const std::vector<Nv12Frame>& frames,
                                           std::optional<FaceCVADetectedFaceBox> firstSeed, double& time) {
  std::vector<FrameReading> readings;
  std::optional<FaceCVADetectedFaceBox> seed = firstSeed;  // none: the first frame is searched
  for (const auto& frame : frames) {
    time += 1.0 / 30;
    const auto plane = planeOf(frame);
    std::optional<FaceCVAFrameOutput> output;
    std::vector<FaceCVADetectedFaceBox> seeds;
    if (seed) seeds.push_back(*seed);
    tracker.processPixelBuffer(&plane, std::uint64_t(frame.width()), std::uint64_t(frame.height()), seeds, time, 0, nullptr, &output);
    FrameReading reading;
    if (output && !output->faces.empty() && output->faces.front().valid) {
      const auto& face = output->faces.front();
      reading = readingOf(face);
      FaceCVADetectedFaceBox next;
      next.x = face.rectX, next.y = face.rectY, next.width = face.rectWidth, next.height = face.rectHeight;
      next.visionBottomLeftOrigin = false;
      seed = next;
    } else {
      seed.reset();
    }
    readings.push_back(std::move(reading));
  }
  return readings;
}

// Shares the frames every test of the program reads; none may write into them.
inline const std::vector<Nv12Frame>& allFrames() { return decodedFrames(std::numeric_limits<std::size_t>::max() - 1); }

inline double standardDeviation(const std::vector<double>& values) {
  if (values.size() < 2) return 0;
  const double mean = std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
  double sum = 0;
  for (double v : values) sum += (v - mean) * (v - mean);
  return std::sqrt(sum / double(values.size() - 1));
}

inline double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const double n = double(a.size());
  if (a.size() != b.size() || a.size() < 2) return 0;
  const double ma = std::accumulate(a.begin(), a.end(), 0.0) / n, mb = std::accumulate(b.begin(), b.end(), 0.0) / n;
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sab += (a[i] - ma) * (b[i] - mb), saa += (a[i] - ma) * (a[i] - ma), sbb += (b[i] - mb) * (b[i] - mb);
  }
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

}  // namespace kanvel::test

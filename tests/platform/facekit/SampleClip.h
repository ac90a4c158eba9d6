#pragma once

#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "support/CameraFrames.h"
#include "tracking/facetracker/FaceCVATracker.h"

// Frames of the sample clip as the camera hands them to the bridge: NV12 planes.
namespace kanvel::test {

using testing::Nv12Frame;

inline constexpr const char* kSampleClip = "/usr/share/doc/opencv-doc/examples/data/Megamind.avi";

// The clip's frames, decoded once for the whole test program and only as far as asked for.
inline const std::vector<Nv12Frame>& decodedFrames(std::size_t through) {
  static std::vector<Nv12Frame> frames;
  static cv::VideoCapture capture(kSampleClip);
  cv::Mat frame;
  while (frames.size() <= through && capture.isOpened() && capture.read(frame)) frames.push_back(testing::nv12Of(frame));
  return frames;
}

// Empty past the clip's end or without the clip.
inline Nv12Frame clipFrame(int index) {
  if (index < 0) return {};
  const auto& frames = decodedFrames(std::size_t(index));
  if (std::size_t(index) >= frames.size()) return {};
  const auto& f = frames[std::size_t(index)];
  return {f.luma.clone(), f.chroma.clone()};
}

inline FaceCVAFramePlanes planeOf(const Nv12Frame& frame) {
  return {cf::fourCharCode("420f"), std::uint32_t(frame.width()), std::uint32_t(frame.height()), frame.luma.data, frame.luma.step[0],
          frame.chroma.data, frame.chroma.step[0]};
}

// A seed box in pixels, as the engine's own top-left convention.
inline FaceCVADetectedFaceBox seedBox(const Nv12Frame& frame, double x, double y, double width, double height) {
  FaceCVADetectedFaceBox box;
  box.x = float(x / frame.width()), box.y = float(y / frame.height());
  box.width = float(width / frame.width()), box.height = float(height / frame.height());
  box.visionBottomLeftOrigin = false;
  return box;
}

}  // namespace kanvel::test

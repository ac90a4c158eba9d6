#pragma once

#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "tracking/facetracker/FaceCVATracker.h"

// Frames of the sample clip as luma planes, the way the camera hands them to the bridge.
namespace kanvel::test {

inline constexpr const char* kSampleClip = "/usr/share/doc/opencv-doc/examples/data/Megamind.avi";

// The clip's frames as luma, decoded once for the whole test program and only as far as asked for.
inline const std::vector<cv::Mat>& decodedLumaFrames(std::size_t through) {
  static std::vector<cv::Mat> frames;
  static cv::VideoCapture capture(kSampleClip);
  cv::Mat frame;
  while (frames.size() <= through && capture.isOpened() && capture.read(frame)) {
    cv::Mat luma;
    cv::cvtColor(frame, luma, cv::COLOR_BGR2GRAY);
    frames.push_back(luma);
  }
  return frames;
}

// Empty past the clip's end or without the clip.
inline cv::Mat lumaFrame(int index) {
  if (index < 0) return {};
  const auto& frames = decodedLumaFrames(std::size_t(index));
  return std::size_t(index) < frames.size() ? frames[std::size_t(index)].clone() : cv::Mat();
}

inline FaceCVALumaPlane planeOf(const cv::Mat& luma) {
  return {cf::fourCharCode("420f"), std::uint32_t(luma.cols), std::uint32_t(luma.rows), luma.data, luma.step[0]};
}

// A seed box in pixels, as the engine's own top-left convention.
inline FaceCVADetectedFaceBox seedBox(const cv::Mat& luma, double x, double y, double width, double height) {
  FaceCVADetectedFaceBox box;
  box.x = float(x / luma.cols), box.y = float(y / luma.rows);
  box.width = float(width / luma.cols), box.height = float(height / luma.rows);
  box.visionBottomLeftOrigin = false;
  return box;
}

}  // namespace kanvel::test

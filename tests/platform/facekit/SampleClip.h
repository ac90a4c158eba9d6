#pragma once

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "tracking/facetracker/FaceCVATracker.h"

// Frames of the sample clip as luma planes, the way the camera hands them to the bridge.
namespace kanvel::test {

inline constexpr const char* kSampleClip = "/usr/share/doc/opencv-doc/examples/data/Megamind.avi";

inline cv::Mat lumaFrame(int index) {
  cv::VideoCapture capture(kSampleClip);
  cv::Mat frame;
  for (int i = 0; i <= index; ++i) {
    if (!capture.read(frame)) return {};
  }
  cv::Mat luma;
  cv::cvtColor(frame, luma, cv::COLOR_BGR2GRAY);
  return luma;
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

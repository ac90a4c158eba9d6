#pragma once

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

// Every face-kit benchmark measures the same frame: the sample clip's frame 130 (a frontal face),
// in grey and scaled from 720 x 528 to 640 x 480. Empty when the clip is missing.
inline cv::Mat sampleFrame640() {
  cv::VideoCapture capture("/usr/share/doc/opencv-doc/examples/data/Megamind.avi");
  cv::Mat frame, luma, scaled;
  for (int i = 0; i <= 130; ++i) capture.read(frame);
  if (frame.empty()) return {};
  cv::cvtColor(frame, luma, cv::COLOR_BGR2GRAY);
  cv::resize(luma, scaled, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
  return scaled;
}

#pragma once

#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

// Every face-kit benchmark measures the same frame: the sample clip's frame 130 (a frontal face),
// scaled from 720 x 528 to 640 x 480, as the camera delivers it (NV12, full range, BT.601). Empty
// when the clip is missing.
struct SampleFrame {
  cv::Mat bgr, luma, chroma;  // chroma: Cb, Cr at half size
  bool empty() const { return luma.empty(); }
};

inline SampleFrame sampleFrame640() {
  cv::VideoCapture capture("/usr/share/doc/opencv-doc/examples/data/Megamind.avi");
  cv::Mat frame;
  for (int i = 0; i <= 130; ++i) capture.read(frame);
  if (frame.empty()) return {};
  SampleFrame sample;
  cv::resize(frame, sample.bgr, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
  cv::Mat ycrcb, cb, cr;
  cv::cvtColor(sample.bgr, ycrcb, cv::COLOR_BGR2YCrCb);
  std::vector<cv::Mat> channels;
  cv::split(ycrcb, channels);
  sample.luma = channels[0];
  cv::resize(channels[2], cb, cv::Size(320, 240), 0, 0, cv::INTER_AREA);
  cv::resize(channels[1], cr, cv::Size(320, 240), 0, 0, cv::INTER_AREA);
  cv::merge(std::vector<cv::Mat>{cb, cr}, sample.chroma);
  return sample;
}

#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/video/PixelBuffer.h"

// Pictures turned into the frames a camera delivers: NV12, full range (the '420f' of the capture),
// BT.601 (OpenCV's YCrCb), each chroma sample the mean of its 2 x 2 pixels.
namespace kanvel::testing {

struct Nv12Frame {
  cv::Mat luma;    // CV_8UC1, full size
  cv::Mat chroma;  // CV_8UC2, Cb Cr at half the width and height
  int width() const { return luma.cols; }
  int height() const { return luma.rows; }
};

inline Nv12Frame nv12Of(const cv::Mat& bgr) {
  cv::Mat ycrcb;
  cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);
  std::vector<cv::Mat> channels;
  cv::split(ycrcb, channels);
  Nv12Frame frame;
  frame.luma = channels[0];
  const cv::Size half((bgr.cols + 1) / 2, (bgr.rows + 1) / 2);
  cv::Mat cb, cr;
  cv::resize(channels[2], cb, half, 0, 0, cv::INTER_AREA);
  cv::resize(channels[1], cr, half, 0, 0, cv::INTER_AREA);
  cv::merge(std::vector<cv::Mat>{cb, cr}, frame.chroma);
  return frame;
}

// The same frame turned left for right.
inline Nv12Frame mirrored(const Nv12Frame& frame) {
  Nv12Frame out;
  cv::flip(frame.luma, out.luma, 1);
  cv::flip(frame.chroma, out.chroma, 1);
  return out;
}

// A camera's pixel buffer holding the frame.
inline std::shared_ptr<platform::PixelBuffer> pixelBufferOf(const Nv12Frame& frame) {
  auto buffer = platform::PixelBuffer::create(platform::kPixelFormat420f, frame.width(), frame.height());
  platform::PixelBufferLock lock(*buffer, platform::PixelBuffer::LockMode::readWrite);
  for (int row = 0; row < frame.luma.rows; ++row)
    std::memcpy(buffer->baseAddressOfPlane(0) + row * buffer->bytesPerRowOfPlane(0), frame.luma.ptr(row), std::size_t(frame.luma.cols));
  for (int row = 0; row < frame.chroma.rows; ++row)
    std::memcpy(buffer->baseAddressOfPlane(1) + row * buffer->bytesPerRowOfPlane(1), frame.chroma.ptr(row),
                std::size_t(frame.chroma.cols) * 2);
  return buffer;
}

}  // namespace kanvel::testing

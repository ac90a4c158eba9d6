#pragma once

#include <vector>

#include <opencv2/core.hpp>

// Tensors for the face models from 8-bit grey pixels. The models were trained on RGB with the
// usual ImageNet constants; a grey sample stands for all three channels, each with its own constants.
namespace kanvel::platform::vision {

// `image` is CV_32FC1 holding 0..255; appends one [3, rows, cols] NCHW block to `tensor`. With
// `transposed` the block is [3, cols, rows] (element [c][u][v] holds column u, row v).
void appendNormalisedPlanes(const cv::Mat& image, std::vector<float>& tensor, bool transposed = false);

// The models' corner clamp: x into [0, width-1], y into [0, height-1], truncated, then one row lower,
// as the models' crops were cut during training.
cv::Point clampCorner(double x, double y, int width, int height);

}  // namespace kanvel::platform::vision

#include "platform/vision/ModelInput.h"

#include <algorithm>

namespace kanvel::platform::vision {

namespace {
constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
constexpr float kStd[3] = {0.229f, 0.224f, 0.225f};
}  // namespace

void appendNormalisedPlanes(const cv::Mat& image, std::vector<float>& tensor, bool transposed) {
  const int rows = image.rows, cols = image.cols;
  const std::size_t plane = std::size_t(rows) * std::size_t(cols);
  const std::size_t start = tensor.size();
  tensor.resize(start + 3 * plane);
  for (int c = 0; c < 3; ++c) {
    const float scale = 1.0f / (255.0f * kStd[c]), offset = -kMean[c] / kStd[c];
    float* out = tensor.data() + start + std::size_t(c) * plane;
    for (int y = 0; y < rows; ++y) {
      const float* row = image.ptr<float>(y);
      for (int x = 0; x < cols; ++x) {
        const std::size_t index = transposed ? std::size_t(x) * std::size_t(rows) + std::size_t(y) : std::size_t(y) * std::size_t(cols) + std::size_t(x);
        out[index] = row[x] * scale + offset;
      }
    }
  }
}

cv::Point clampCorner(double x, double y, int width, int height) {
  const int cx = int(std::clamp(x, 0.0, double(width - 1)));
  const int cy = int(std::clamp(y, 0.0, double(height - 1)));
  return {cx, cy + 1};
}

}  // namespace kanvel::platform::vision

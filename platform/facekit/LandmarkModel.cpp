#include "platform/facekit/LandmarkModel.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "platform/vision/ModelInput.h"

namespace kanvel::facekit {

namespace {

constexpr int kSide = 224, kGrid = 28, kCells = kGrid * kGrid, kPoints = 66;

double logit(double p) {
  p = std::clamp(p, 1e-7, 1 - 1e-7);
  return std::log(p / (1 - p));
}

// The model gives one point per mouth corner and lists the lips in its own order; this is the
// 68-point index of each of its 66 points.
constexpr std::array<int, kPoints> kModelToShape68 = [] {
  std::array<int, kPoints> map{};
  for (int i = 0; i < 48; ++i) map[i] = i;
  for (int i = 0; i < 5; ++i) map[48 + i] = 49 + i;  // upper outer lip
  for (int i = 0; i < 5; ++i) map[53 + i] = 55 + i;  // lower outer lip
  map[58] = 48;                                      // corner on the image's left
  for (int i = 0; i < 3; ++i) map[59 + i] = 61 + i;  // upper inner lip
  map[62] = 54;                                      // corner on the image's right
  for (int i = 0; i < 3; ++i) map[63 + i] = 65 + i;  // lower inner lip
  return map;
}();

}  // namespace

std::unique_ptr<LandmarkModel> LandmarkModel::open(const std::filesystem::path& model, platform::vision::OnnxError& error,
                                                   std::string& detail) {
  auto session = BoundSession::open(model, {1, 3, kSide, kSide}, "output", {1, 3 * kPoints, kGrid, kGrid}, error, detail);
  if (!session) return nullptr;
  return std::unique_ptr<LandmarkModel>(new LandmarkModel(std::move(session)));
}

std::optional<LandmarkFit> LandmarkModel::fit(const cv::Mat& luma, const cv::Rect2d& box) {
  const double padX = std::trunc(0.10 * box.width), padY = std::trunc(0.125 * box.height);
  const cv::Point a = platform::vision::clampCorner(box.x - padX, box.y - padY, luma.cols, luma.rows);
  const cv::Point b = platform::vision::clampCorner(box.x + box.width + padX, box.y + box.height + padY, luma.cols, luma.rows);
  // The one-row shift of the clamp may push the lower corner a row past the image.
  const cv::Rect inside = cv::Rect(a, b) & cv::Rect(0, 0, luma.cols, luma.rows);
  if (inside.width < 4 || inside.height < 4) return std::nullopt;
  luma(inside).convertTo(floats_, CV_32F);
  cv::resize(floats_, resized_, cv::Size(kSide, kSide), 0, 0, cv::INTER_LINEAR);
  auto& tensor = session_->input();
  tensor.clear();
  platform::vision::appendNormalisedPlanes(resized_, tensor);
  if (!session_->run()) return std::nullopt;
  const float* maps = session_->output().data();
  const double scaleX = inside.width / double(kSide), scaleY = inside.height / double(kSide);
  LandmarkFit result;
  double sum = 0;
  for (int k = 0; k < kPoints; ++k) {
    const float* heat = maps + k * kCells;
    const int m = int(std::max_element(heat, heat + kCells) - heat);
    const double offY = 223.0 * logit(maps[(kPoints + k) * kCells + m]) / 16;
    const double offX = 223.0 * logit(maps[(2 * kPoints + k) * kCells + m]) / 16;
    Point2 p{inside.x + scaleX * (223.0 * (m % kGrid) / 27 + offX), inside.y + scaleY * (223.0 * (m / kGrid) / 27 + offY)};
    double confidence = heat[m];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(confidence)) p = {}, confidence = 0;
    result.shape[kModelToShape68[k]] = p;
    sum += confidence;
  }
  result.shape[60] = result.shape[48];
  result.shape[64] = result.shape[54];
  result.confidence = sum / kPoints;
  return result;
}

cv::Rect2d LandmarkModel::extentOf(const Shape68& shape) {
  double minX = shape[0].x, maxX = shape[0].x, minY = shape[0].y, maxY = shape[0].y;
  for (const auto& p : shape) {
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  return {minX, minY, maxX - minX, maxY - minY};
}

}  // namespace kanvel::facekit

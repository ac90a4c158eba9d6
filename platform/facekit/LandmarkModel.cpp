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
  return decode({double(inside.x), double(inside.y)}, {inside.width / double(kSide), 0}, {0, inside.height / double(kSide)});
}

std::optional<LandmarkFit> LandmarkModel::fitTurned(const cv::Mat& luma, const TurnedBox& box) {
  if (box.angle == 0) return fit(luma, cv::Rect2d(box.centre.x - box.width / 2, box.centre.y - box.height / 2, box.width, box.height));
  if (!std::isfinite(box.angle + box.centre.x + box.centre.y + box.width + box.height)) return std::nullopt;
  const double width = box.width + 2 * std::trunc(0.10 * box.width), height = box.height + 2 * std::trunc(0.125 * box.height);
  if (!(width >= 4 && height >= 4)) return std::nullopt;
  const double c = std::cos(box.angle), s = std::sin(box.angle);
  const Point2 xStep{c * width / kSide, s * width / kSide}, yStep{-s * height / kSide, c * height / kSide};
  // One pixel lower along the box's side, as the upright crop's clamp places it.
  const Point2 origin{box.centre.x - (c * width - s * height) / 2 - s, box.centre.y - (s * width + c * height) / 2 + c};
  // Output pixel (u, v) samples the crop where resizing would: at ((u + 0.5) * step - 0.5) along
  // each side. Beyond the frame the edge pixels repeat, as the clamp of an upright crop would keep
  // the face against the frame's edge. The warp runs on the 8-bit picture, three times as fast as
  // on floats; the crop's grey levels round to whole ones, far below the camera's noise.
  const double u0 = 0.5 * width / kSide - 0.5, v0 = 0.5 * height / kSide - 0.5;
  const cv::Matx23d map(xStep.x, yStep.x, origin.x + c * u0 - s * v0, xStep.y, yStep.y, origin.y + s * u0 + c * v0);
  cv::warpAffine(luma, turned_, map, cv::Size(kSide, kSide), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
  turned_.convertTo(resized_, CV_32F);
  return decode(origin, xStep, yStep);
}

std::optional<LandmarkFit> LandmarkModel::decode(Point2 origin, Point2 xStep, Point2 yStep) {
  auto& tensor = session_->input();
  tensor.clear();
  platform::vision::appendNormalisedPlanes(resized_, tensor);
  if (!session_->run()) return std::nullopt;
  const float* maps = session_->output().data();
  LandmarkFit result;
  double sum = 0;
  for (int k = 0; k < kPoints; ++k) {
    const float* heat = maps + k * kCells;
    const int m = int(std::max_element(heat, heat + kCells) - heat);
    const double v = 223.0 * (m / kGrid) / 27 + 223.0 * logit(maps[(kPoints + k) * kCells + m]) / 16;
    const double u = 223.0 * (m % kGrid) / 27 + 223.0 * logit(maps[(2 * kPoints + k) * kCells + m]) / 16;
    Point2 p{origin.x + u * xStep.x + v * yStep.x, origin.y + u * xStep.y + v * yStep.y};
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

TurnedBox LandmarkModel::extentOf(const Shape68& shape, double angle) {
  if (angle == 0) {
    const cv::Rect2d r = extentOf(shape);
    return {{r.x + r.width / 2, r.y + r.height / 2}, r.width, r.height, 0};
  }
  const double c = std::cos(angle), s = std::sin(angle);
  // Each point along and across the box's sides.
  double minU = 0, maxU = 0, minV = 0, maxV = 0;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const double u = c * shape[i].x + s * shape[i].y, v = -s * shape[i].x + c * shape[i].y;
    if (i == 0) minU = maxU = u, minV = maxV = v;
    minU = std::min(minU, u), maxU = std::max(maxU, u), minV = std::min(minV, v), maxV = std::max(maxV, v);
  }
  const double u = (minU + maxU) / 2, v = (minV + maxV) / 2;
  return {{c * u - s * v, s * u + c * v}, maxU - minU, maxV - minV, angle};
}

}  // namespace kanvel::facekit

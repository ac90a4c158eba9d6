#include "platform/facekit/GazeModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <opencv2/imgproc.hpp>

#include "platform/vision/ModelInput.h"

namespace kanvel::facekit {

namespace {

constexpr int kSide = 32, kGrid = 8, kCells = kGrid * kGrid;

double logit(double p) {
  p = std::clamp(p, 1e-7, 1 - 1e-7);
  return std::log(p / (1 - p));
}

}  // namespace

struct GazeModel::EyeCrop {
  Point2 c1;
  double angle = 0;  // the corner line's angle, radians
  cv::Point origin;  // the box's upper-left corner in the rotated face crop
  double scaleX = 1, scaleY = 1;
  bool mirrored = false;
};

std::unique_ptr<GazeModel> GazeModel::open(const std::filesystem::path& model, platform::vision::OnnxError& error,
                                           std::string& detail) {
  auto session = platform::vision::OnnxSession::open(model, error, detail);
  if (!session) return nullptr;
  return std::unique_ptr<GazeModel>(new GazeModel(std::move(session)));
}

std::optional<GazeModel::EyeCrop> GazeModel::cutEye(const cv::Mat& face, Point2 c1, Point2 c2, bool mirror) {
  EyeCrop eye;
  eye.c1 = c1;
  eye.mirrored = mirror;
  eye.angle = std::fmod(std::atan2(c2.y - c1.y, c2.x - c1.x) + 2 * std::numbers::pi, 2 * std::numbers::pi);
  const double ca = std::cos(eye.angle), sa = std::sin(eye.angle);
  const double dx = c2.x - c1.x, dy = c2.y - c1.y;
  const Point2 c2r{c1.x + ca * dx + sa * dy, c1.y - sa * dx + ca * dy};
  const Point2 centre = midpoint(c1, c2r);
  const double hw = distance(c1, c2r) / 2;
  const cv::Point a = platform::vision::clampCorner(centre.x - 1.4 * hw, centre.y - 1.2 * hw, face.cols, face.rows);
  const cv::Point b = platform::vision::clampCorner(centre.x + 1.4 * hw, centre.y + 1.2 * hw, face.cols, face.rows);
  const cv::Rect box = cv::Rect(a, b) & cv::Rect(0, 0, face.cols, face.rows);
  if (box.width < 2 || box.height < 2) return std::nullopt;
  // The face crop turned about c1 so that the corner line lies level, but only the eye's box of it
  // is computed: the same pixels as turning the whole crop and cutting the box out, at a twentieth
  // of the cost.
  cv::Mat rotation = cv::getRotationMatrix2D(cv::Point2f(float(c1.x), float(c1.y)), eye.angle * 180 / std::numbers::pi, 1.0);
  rotation.at<double>(0, 2) -= box.x, rotation.at<double>(1, 2) -= box.y;
  cv::Mat crop;
  cv::warpAffine(face, crop, rotation, box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::Mat small, floats;
  if (mirror) cv::flip(crop, crop, 1);
  eye.origin = box.tl();
  eye.scaleX = box.width / double(kSide), eye.scaleY = box.height / double(kSide);
  cv::resize(crop, small, cv::Size(kSide, kSide), 0, 0, cv::INTER_LINEAR);
  small.convertTo(floats, CV_32F);
  platform::vision::appendNormalisedPlanes(floats, tensor_, true);
  return eye;
}

std::optional<Pupils> GazeModel::pupils(const cv::Mat& luma, const Shape68& shape) {
  double minX = shape[0].x, maxX = minX, minY = shape[0].y, maxY = minY;
  for (const auto& p : shape) minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2, hx = (maxX - minX) / 2 * 1.2, hy = (maxY - minY) / 2 * 1.2;
  const cv::Point a = platform::vision::clampCorner(cx - hx, cy - hy, luma.cols, luma.rows);
  const cv::Point b = platform::vision::clampCorner(cx + hx + 1, cy + hy + 1, luma.cols, luma.rows);
  const cv::Rect faceBox = cv::Rect(a, b) & cv::Rect(0, 0, luma.cols, luma.rows);
  if (faceBox.width < 8 || faceBox.height < 8) return std::nullopt;
  const cv::Mat face = luma(faceBox);
  auto local = [&](int index) { return Point2{std::trunc(shape[index].x - faceBox.x), std::trunc(shape[index].y - faceBox.y)}; };

  tensor_.clear();
  const auto right = cutEye(face, local(36), local(39), false);
  const auto left = right ? cutEye(face, local(42), local(45), true) : std::nullopt;
  if (!right || !left) return std::nullopt;
  const auto outputs = session_->run(tensor_, {2, 3, kSide, kSide}, {"output"});
  if (outputs.size() != 1 || outputs[0].values.size() < std::size_t(2 * 3 * kCells)) return std::nullopt;

  auto decode = [&](const EyeCrop& eye, int n) {
    const float* maps = outputs[0].values.data() + n * 3 * kCells;
    const int m = int(std::max_element(maps, maps + kCells) - maps);
    const double ex = 4.0 * (m / kGrid) + 32.0 * logit(maps[kCells + m]) / 8;
    const double ey = 4.0 * (m % kGrid) + 32.0 * logit(maps[2 * kCells + m]) / 8;
    const double x = eye.origin.x + eye.scaleX * (eye.mirrored ? kSide - ex : ex);
    const double y = eye.origin.y + eye.scaleY * ey;
    const double ca = std::cos(eye.angle), sa = std::sin(eye.angle);
    const double dx = x - eye.c1.x, dy = y - eye.c1.y;
    Pupil pupil;
    pupil.position = {faceBox.x + eye.c1.x + ca * dx - sa * dy, faceBox.y + eye.c1.y + sa * dx + ca * dy};
    pupil.confidence = maps[m];
    return pupil;
  };
  Pupils result{decode(*right, 0), decode(*left, 1)};
  if (!std::isfinite(result.right.position.x + result.right.position.y + result.left.position.x + result.left.position.y))
    return std::nullopt;
  return result;
}

}  // namespace kanvel::facekit

#include "platform/facekit/EyeOpenness.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace kanvel::facekit {

namespace {

// The eye is sampled on a grid of this many steps per unit, both along and across the corner line.
constexpr int kSteps = 20;
// The columns between the corners that cross the iris whatever the gaze; the corners themselves
// are thin and end in the background when the head turns.
constexpr double kFirstColumn = 0.2, kLastColumn = 0.8;
// Rows reach this many units above and below the corner line: a lid misplaced by the landmark
// model still falls inside, the brow does not.
constexpr double kReach = 0.6;
// A turned head narrows the eye but not its height, so the height is measured against the nose's
// length, which does not narrow either: in units of this share of it, somewhat under an eye's width
// on a frontal face (0.75 to 0.85 of the nose's length on the sample clip).
constexpr double kUnitPerNoseLength = 0.6;

// Rows from the first to the last pixel darker than the middle of the column's range.
int darkSpan(const cv::Mat& patch, int column) {
  int lo = 255, hi = 0;
  for (int y = 0; y < patch.rows; ++y) lo = std::min<int>(lo, patch.at<std::uint8_t>(y, column)), hi = std::max<int>(hi, patch.at<std::uint8_t>(y, column));
  const int threshold = (lo + hi) / 2;
  int first = -1, last = -1;
  for (int y = 0; y < patch.rows; ++y) {
    if (patch.at<std::uint8_t>(y, column) < threshold) {
      if (first < 0) first = y;
      last = y;
    }
  }
  return first < 0 ? 0 : last - first + 1;
}

}  // namespace

double EyeOpenness::measureEye(const cv::Mat& luma, Point2 c1, Point2 c2, double verticalUnit) {
  const double width = distance(c1, c2);
  if (!(width >= 1 && verticalUnit >= 1)) return 0;
  const double cosine = (c2.x - c1.x) / width, sine = (c2.y - c1.y) / width;
  const double along = width / kSteps, across = verticalUnit / kSteps;
  const double u0 = kFirstColumn * kSteps, v0 = -kReach * kSteps;
  const int columns = int((kLastColumn - kFirstColumn) * kSteps) + 1, rows = int(2 * kReach * kSteps);
  // Patch pixel (u, v) samples c1 + (u + u0) steps along the corner line and (v + v0) across it.
  const cv::Matx23d map(cosine * along, -sine * across, c1.x + cosine * along * u0 - sine * across * v0,
                        sine * along, cosine * across, c1.y + sine * along * u0 + cosine * across * v0);
  cv::Mat patch;
  cv::warpAffine(luma, patch, map, cv::Size(columns, rows), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
  int sum = 0;
  for (int column = 0; column < columns; ++column) sum += darkSpan(patch, column);
  return double(sum) / columns / kSteps;
}

EyeOpenings EyeOpenness::measure(const cv::Mat& luma, const Shape68& shape) {
  const double unit = kUnitPerNoseLength * distance(shape[27], shape[33]);
  return {measureEye(luma, shape[42], shape[45], unit), measureEye(luma, shape[36], shape[39], unit)};
}

}  // namespace kanvel::facekit

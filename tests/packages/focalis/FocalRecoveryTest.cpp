#include "packages/focalis/FocalRecovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kanvel::focalis {
namespace {

// The point map of a pinhole camera with `focal` pixels looking at a slanted plane, its depths
// lowered by `shift` as the model leaves them.
std::vector<float> pinholeMap(int64_t width, int64_t height, double focal, double shift = 0.7) {
  std::vector<float> points;
  for (int64_t iy = 0; iy < height; ++iy) {
    for (int64_t ix = 0; ix < width; ++ix) {
      const double z = 2.0 + 1.0 * ix / width + 0.5 * iy / height;
      points.push_back(static_cast<float>((ix + 0.5 - width / 2.0) / focal * z));
      points.push_back(static_cast<float>((iy + 0.5 - height / 2.0) / focal * z));
      points.push_back(static_cast<float>(z - shift));
    }
  }
  return points;
}

TEST(FocalRecoveryTest, RecoversAKnownPinholeCamera) {
  struct Case {
    int64_t width, height;
    double focal;
  };
  const Case cases[] = {{518, 294, 300}, {518, 280, 450}, {280, 518, 200}, {14, 14, 12}, {98, 56, 1000}};
  for (const auto& c : cases) {
    const auto points = pinholeMap(c.width, c.height, c.focal);
    const auto result = FocalRecovery::intrinsics(points, std::nullopt, c.width, c.height, true);
    ASSERT_TRUE(result.ok()) << result.error().description();
    const auto& k = result.value();
    EXPECT_NEAR(k.fy, c.focal, c.focal * 0.01) << c.width << "x" << c.height;
    EXPECT_EQ(k.fx, k.fy);
    EXPECT_EQ(k.cx, c.width * 0.5f);
    EXPECT_EQ(k.cy, c.height * 0.5f);
    EXPECT_EQ(k.width, c.width);
    EXPECT_EQ(k.height, c.height);
    EXPECT_EQ(k.source, "moge2-onnx");
  }
}

TEST(FocalRecoveryTest, MaskAndNonFiniteSamplesAreSkipped) {
  const int64_t w = 128, h = 64;
  auto points = pinholeMap(w, h, 150);
  const auto other = pinholeMap(w, h, 600);  // masked-out pixels see through another camera
  std::vector<float> mask(static_cast<size_t>(w * h), 1.0f);
  for (size_t p = 0; p < mask.size(); p += 3) {
    mask[p] = 0.5f;  // exactly one half is not valid
    std::copy_n(other.begin() + 3 * p, 3, points.begin() + 3 * p);
  }
  for (size_t p = 1; p < mask.size(); p += 11) points[3 * p + 2] = std::numeric_limits<float>::quiet_NaN();
  points[3 * 2 + 1] = std::numeric_limits<float>::infinity();

  const auto masked = FocalRecovery::intrinsics(points, std::span<const float>(mask), w, h, true);
  ASSERT_TRUE(masked.ok());
  EXPECT_NEAR(masked.value().fy, 150, 1.5);

  // Without the mask the junk pixels count and pull the focal away.
  const auto unmasked = FocalRecovery::intrinsics(points, std::nullopt, w, h, true);
  ASSERT_TRUE(unmasked.ok());
  EXPECT_GT(std::fabs(unmasked.value().fy - 150), 1.5);

  // A mask shorter than the map is ignored: the same as none.
  std::vector<float> shortMask(static_cast<size_t>(w * h - 1), 0.0f);
  const auto ignored = FocalRecovery::intrinsics(points, std::span<const float>(shortMask), w, h, true);
  ASSERT_TRUE(ignored.ok());
  EXPECT_EQ(ignored.value(), unmasked.value());
}

TEST(FocalRecoveryTest, TooFewSamplesFail) {
  const int64_t w = 518, h = 280;
  const auto points = pinholeMap(w, h, 300);
  std::vector<float> none(static_cast<size_t>(w * h), 0.0f);
  EXPECT_EQ(FocalRecovery::intrinsics(points, std::span<const float>(none), w, h, true).error(),
            FocalisError::focalRecoveryFailed());

  // One valid sample (the top-left grid pixel) is no better than none.
  std::vector<float> one = none;
  one[0] = 1.0f;
  EXPECT_EQ(FocalRecovery::intrinsics(points, std::span<const float>(one), w, h, true).error(),
            FocalisError::focalRecoveryFailed());

  std::vector<float> nan(points.size(), std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(FocalRecovery::intrinsics(nan, std::nullopt, w, h, true).error(), FocalisError::focalRecoveryFailed());
}

TEST(FocalRecoveryTest, MirroredMapFailsAcceptance) {
  // Points seen through a mirror solve to a negative focal length, which is no camera.
  auto points = pinholeMap(64, 48, 80);
  for (size_t i = 0; i < points.size(); i += 3) {
    points[i] = -points[i];
    points[i + 1] = -points[i + 1];
  }
  EXPECT_EQ(FocalRecovery::intrinsics(points, std::nullopt, 64, 48, true).error(), FocalisError::focalRecoveryFailed());
}

TEST(FocalRecoveryTest, InvalidPointMaps) {
  struct Case {
    int64_t width, height;
    size_t values;
  };
  const Case cases[] = {{14, 14, 14 * 14 * 3 - 1}, {14, 14, 14 * 14 * 3 + 3}, {1, 14, 14 * 3}, {14, 1, 14 * 3}, {0, 0, 0}};
  for (const auto& c : cases) {
    std::vector<float> points(c.values, 1.0f);
    EXPECT_EQ(FocalRecovery::intrinsics(points, std::nullopt, c.width, c.height, true).error(), FocalisError::invalidPointMap())
        << c.width << "x" << c.height << " " << c.values;
  }
}

TEST(FocalRecoveryTest, FreePixelsAtModelSize) {
  const auto points = pinholeMap(518, 280, 300);
  const auto square = FocalRecovery::intrinsics(points, std::nullopt, 518, 280, true).value();
  const auto free = FocalRecovery::intrinsics(points, std::nullopt, 518, 280, false).value();
  EXPECT_EQ(free.fy, square.fy);
  EXPECT_NEAR(free.fx, free.fy, free.fy * 1e-5);
  // After scaling to 1280 × 720 the two axes differ because 518 / 280 is not 1280 / 720.
  const auto scaled = free.scaled(1280, 720, false);
  EXPECT_FLOAT_EQ(scaled.fx, free.fx * 1280.0f / 518.0f);
  EXPECT_FLOAT_EQ(scaled.fy, free.fy * 720.0f / 280.0f);
  EXPECT_GT(std::fabs(scaled.fx - scaled.fy), 1.0f);
}

}  // namespace
}  // namespace kanvel::focalis

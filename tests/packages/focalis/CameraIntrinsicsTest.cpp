/*
 * Checks the camera geometry derived from focal lengths and image size, then the error texts and
 * default settings of the same package. Field of view and scaling are tested on hand-built
 * intrinsics with known answers, mostly within a tolerance; the π test compares exact floats
 * because its subject is a single rounding step.
 */
#include "packages/focalis/CameraIntrinsics.h"
#include "packages/focalis/FocalisConfiguration.h"
#include "packages/focalis/FocalisError.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kanvel::focalis {
namespace {

TEST(CameraIntrinsicsTest, FieldsOfView) {
  struct Case {
    float focal;
    int64_t extent;
    float expected;
  };
  const Case cases[] = {
      {500, 720, 71.508f},    // 2·atan(0.72) in degrees
      {0, 720, 0},            // no focal length
      {-3, 720, 0},
      {500, 0, 0},            // no image
      {294.4f, 280, 50.866f},  // F = 1 at 518 × 280
  };
  // The angle is 2·atan(extent / (2·focal)). Each case runs once per axis with the other focal
  // length at 0, so a method that read the wrong axis would return 0 where an angle is expected.
  for (const auto& c : cases) {
    const CameraIntrinsics vertical{0, c.focal, 0, 0, 100, c.extent, "t"};
    EXPECT_NEAR(vertical.fovYDegrees(), c.expected, 0.01f) << c.focal << " " << c.extent;
    const CameraIntrinsics horizontal{c.focal, 0, 0, 0, c.extent, 100, "t"};
    EXPECT_NEAR(horizontal.fovXDegrees(), c.expected, 0.01f) << c.focal << " " << c.extent;
  }
}

TEST(CameraIntrinsicsTest, UsesPiRoundedTowardZero) {
  // With the nearest float π the quarter turn would come out one unit in the last place lower.
  const CameraIntrinsics right{0, 50, 0, 0, 100, 100, "t"};
  // Focal 50 over an extent of 100 makes the ratio exactly 1. The order of the float operations
  // matters as much as the constant, since regrouping them could change the last bit.
  const float expected = 2.0f * std::atan(1.0f) * 180.0f / 3.1415925f;
  EXPECT_EQ(right.fovYDegrees(), expected);
  EXPECT_NE(right.fovYDegrees(), 2.0f * std::atan(1.0f) * 180.0f / 3.14159265358979f);
}

TEST(CameraIntrinsicsTest, ScaledToTheFullFrame) {
  const auto model = CameraIntrinsics::centered(300, 290, 518, 280, "moge2-onnx");
  EXPECT_EQ(model.cx, 259);
  EXPECT_EQ(model.cy, 140);

  // With square pixels asked for, fx takes the value of fy, 290 · 720 / 280 = 745.7, instead of
  // its own 300 · 1280 / 518 = 741.3. The vertical field of view is therefore kept exactly in
  // proportion, while the horizontal one shifts slightly.
  const auto square = model.scaled(1280, 720, true);
  EXPECT_FLOAT_EQ(square.cx, 640);
  EXPECT_FLOAT_EQ(square.cy, 360);
  EXPECT_FLOAT_EQ(square.fy, 290.0f * 720 / 280);
  EXPECT_EQ(square.fx, square.fy);
  EXPECT_EQ(square.width, 1280);
  EXPECT_EQ(square.height, 720);
  EXPECT_EQ(square.source, "moge2-onnx");

  const auto free = model.scaled(1280, 720, false);
  EXPECT_FLOAT_EQ(free.fx, 300.0f * 1280 / 518);
  EXPECT_FLOAT_EQ(free.fy, 290.0f * 720 / 280);
  // Scaling keeps the field of view.
  EXPECT_NEAR(square.fovYDegrees(), model.fovYDegrees(), 1e-3f);
}

TEST(FocalisErrorTest, Descriptions) {
  struct Case {
    FocalisError error;
    const char* text;
  };
  // Errors with a detail put a fixed prefix before it, except runtimeError, which passes its text
  // through unchanged.
  const Case cases[] = {
      {FocalisError::modelNotFound("moge-2-vits-normal.onnx / model.onnx"), "MoGe ONNX not found: moge-2-vits-normal.onnx / model.onnx"},
      {FocalisError::modelIOMismatch("missing image"), "MoGe ONNX I/O: missing image"},
      {FocalisError::inferenceFailed("points"), "MoGe inference: points"},
      {FocalisError::invalidPointMap(), "Invalid MoGe point map"},
      {FocalisError::focalRecoveryFailed(), "Focal recovery failed"},
      {FocalisError::imageConversionFailed(), "RGB conversion failed"},
      {FocalisError::runtimeError("Load model failed"), "Load model failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.description(), c.text);
}

TEST(FocalisConfigurationTest, Defaults) {
  EXPECT_EQ(FocalisConfiguration::kDefault, (FocalisConfiguration{518, 1800, 4, true}));
  // A default-constructed configuration and the named constant must agree, so changing a default
  // in one place alone fails here.
  EXPECT_EQ(FocalisConfiguration{}, FocalisConfiguration::kDefault);
}

}  // namespace
}  // namespace kanvel::focalis

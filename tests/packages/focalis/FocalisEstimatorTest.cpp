/*
 * Runs FocalisEstimator from model file to final intrinsics. A script writes a small ONNX model
 * into the fixture's temporary folder, the estimator loads it, and estimate() returns a camera
 * measured in the pixels of the frame it was given. The last tests need no inference: they cover
 * the order in which model files are looked up and the errors for an absent file or an absent
 * output.
 */
#include "packages/focalis/FocalisEstimator.h"

#include "TestModels.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kanvel::focalis {
namespace {

using testing::makeTestModel;
using testing::TempDir;
using testing::TestFrame;

class FocalisEstimatorTest : public ::testing::Test {
 protected:
  // Writes to the same model.onnx on each call, so a second call within a test replaces the file.
  // Null means either that the script failed or that loading failed; callers therefore assert the
  // pointer before using it.
  std::shared_ptr<FocalisEstimator> estimator(const std::string& modelArguments,
                                              FocalisConfiguration configuration = FocalisConfiguration::kDefault) {
    const auto model = makeTestModel(dir / "model.onnx", modelArguments);
    if (model.empty()) return nullptr;
    auto created = FocalisEstimator::createFromLocation(model, configuration);
    if (!created) {
      ADD_FAILURE() << created.error().description();
      return nullptr;
    }
    return created.value();
  }

  // Borrows the frame's pixels without copying them, so the frame must outlive the estimate()
  // call. Rows are tightly packed: the stride is exactly width × 4.
  static FocalisImage view(const TestFrame& frame) {
    return {frame.width, frame.height, frame.width * 4, FocalisPixelFormat::bgra32, frame.pixels.data()};
  }

  TempDir dir;
};

TEST_F(FocalisEstimatorTest, RecoversTheFocalLengthOfAKnownCamera) {
  // A 1036 × 588 frame runs at 518 × 294, where the model's camera has a 300-pixel focal length.
  const auto moge = estimator("pinhole 518 294 300");
  ASSERT_TRUE(moge);
  TestFrame frame(1036, 588);
  const auto result = moge->estimate(view(frame));
  ASSERT_TRUE(result.ok()) << result.error().description();
  const auto& k = result.value();
  // The frame is twice the model size on both axes, so 300 × 2 = 600 pixels; the tolerance is 1
  // percent.
  EXPECT_NEAR(k.fy, 600.0f, 6.0f);
  EXPECT_EQ(k.fx, k.fy);
  EXPECT_FLOAT_EQ(k.cx, 518);
  EXPECT_FLOAT_EQ(k.cy, 294);
  EXPECT_EQ(k.width, 1036);
  EXPECT_EQ(k.height, 588);
  EXPECT_EQ(k.source, "moge2-onnx");
}

TEST_F(FocalisEstimatorTest, ModelVariants) {
  struct Case {
    const char* model;
    bool squarePixels;
  };
  const Case cases[] = {
      {"pinhole 518 294 300 --shift 0", true},
      {"pinhole 518 294 300 --no-mask", true},  // its NaN pixels are skipped
      {"pinhole 518 294 300 --no-tokens --image-name rgb", true},
      {"pinhole 518 294 300 --extra-points 100", true},  // the tail of a longer tensor
      {"pinhole 518 294 300", false},
  };
  for (const auto& c : cases) {
    // The first value caps the longer side at 518 and the last one carries the case's square-pixel
    // choice.
    auto moge = estimator(c.model, {518, 1800, 2, c.squarePixels});
    ASSERT_TRUE(moge) << c.model;
    TestFrame frame(518, 294);
    const auto result = moge->estimate(view(frame));
    ASSERT_TRUE(result.ok()) << c.model << ": " << result.error().description();
    // A 518 × 294 frame needs no scaling, so the model's 300 pixels must come back as they are.
    EXPECT_NEAR(result.value().fy, 300.0f, 3.0f) << c.model;
    EXPECT_NEAR(result.value().fx, 300.0f, 3.0f) << c.model;
  }
}

TEST_F(FocalisEstimatorTest, PointMapOfTheWrongSize) {
  // 1280 × 720 runs at 518 × 280: the model's 518 × 294 map is longer and its tail is used, but a
  // 518 × 280 map is too short for a 1036 × 588 frame.
  const auto moge = estimator("pinhole 518 280 300");
  ASSERT_TRUE(moge);
  TestFrame frame(1036, 588);
  // The run needs 518 × 294 × 3 = 456876 values and the model gives only 518 × 280 × 3 = 435120. A
  // short map has no tail to fall back on, so it is an error.
  EXPECT_EQ(moge->estimate(view(frame)).error(), FocalisError::invalidPointMap());
}

TEST_F(FocalisEstimatorTest, ModelWithoutOutputs) {
  const auto model = makeTestModel(dir / "model.onnx", "no-outputs");
  ASSERT_FALSE(model.empty());
  // The file exists under a name the lookup accepts, so the failure comes from reading the model's
  // outputs and not from finding it.
  const auto created = FocalisEstimator::createFromBundle(dir.path(), std::nullopt, FocalisConfiguration::kDefault);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), FocalisError::modelIOMismatch("missing points"));
}

TEST_F(FocalisEstimatorTest, MissingModel) {
  const auto fromBundle = FocalisEstimator::createFromBundle(dir.path(), dir / "nothing", FocalisConfiguration::kDefault);
  ASSERT_FALSE(fromBundle.ok());
  EXPECT_EQ(fromBundle.error().description(), "MoGe ONNX not found: moge-2-vits-normal.onnx / model.onnx");

  const auto path = dir / "absent.onnx";
  // A caller who names one file gets that path back in the error, whereas the bundle lookup lists
  // the file names it tried.
  const auto fromLocation = FocalisEstimator::createFromLocation(path, FocalisConfiguration::kDefault);
  ASSERT_FALSE(fromLocation.ok());
  EXPECT_EQ(fromLocation.error(), FocalisError::modelNotFound(path.string()));
}

TEST_F(FocalisEstimatorTest, ModelLookupOrder) {
  const auto bundle = dir / "bundle";
  const auto folder = dir / "folder";
  std::filesystem::create_directories(bundle);
  std::filesystem::create_directories(folder);
  // Lookup depends on names and file type only, so one byte of content will do. The temporary
  // stream closes at the end of the statement, before the next lookup.
  auto touch = [](const std::filesystem::path& path) { std::ofstream(path) << "x"; };
  EXPECT_EQ(FocalisEstimator::resolveModelURL(bundle, folder), std::nullopt);

  touch(folder / "model.onnx");
  EXPECT_EQ(FocalisEstimator::resolveModelURL(bundle, folder), folder / "model.onnx");
  EXPECT_EQ(FocalisEstimator::resolveModelURL(bundle, std::nullopt), std::nullopt);
  touch(bundle / "model.onnx");
  EXPECT_EQ(FocalisEstimator::resolveModelURL(bundle, folder), bundle / "model.onnx");
  // The MoGe name wins over "model" even when only the folder has it.
  touch(folder / "moge-2-vits-normal.onnx");
  EXPECT_EQ(FocalisEstimator::resolveModelURL(bundle, folder), folder / "moge-2-vits-normal.onnx");
  touch(bundle / "moge-2-vits-normal.onnx");
  EXPECT_EQ(FocalisEstimator::resolveModelURL(bundle, folder), bundle / "moge-2-vits-normal.onnx");
  // A folder of that name is no model.
  std::filesystem::remove(bundle / "moge-2-vits-normal.onnx");
  std::filesystem::create_directories(bundle / "moge-2-vits-normal.onnx");
  // bundle/model.onnx still exists here, yet the folder's file is chosen: the search tries both
  // places for the first name before it turns to the second.
  EXPECT_EQ(FocalisEstimator::resolveModelURL(bundle, folder), folder / "moge-2-vits-normal.onnx");
}

}  // namespace
}  // namespace kanvel::focalis

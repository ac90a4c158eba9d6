/*
 * Tests ONNXRunner in two stages. The first needs no model: it checks the size an image is scaled
 * to and its conversion to planar RGB floats. The second creates runners on generated models and
 * checks which inputs and outputs they pick, what is fed to the model and what run() hands back.
 */
#include "packages/focalis/ONNXRunner.h"

#include "TestModels.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>

namespace kanvel::focalis {
namespace {

using testing::makeTestModel;
using testing::TempDir;

TEST(ONNXRunnerTest, TargetSizes) {
  struct Case {
    int64_t width, height, maxSide, expectedWidth, expectedHeight;
  };
  // Expected sides are multiples of 14, rounded down after the longer side is capped, and never
  // below 14. For 1280 × 720, 720 × 518 / 1280 = 291.4, which drops to 280. Small images are not
  // enlarged to the cap: 500 × 300 becomes 490 × 294, while in 20 × 10 the 10 is raised to 14.
  const Case cases[] = {
      {1280, 720, 518, 518, 280},  {1920, 1080, 518, 518, 280}, {640, 480, 518, 518, 378},
      {1440, 1080, 518, 518, 378}, {1080, 1920, 518, 280, 518}, {500, 300, 518, 490, 294},
      {20, 10, 518, 14, 14},       {518, 294, 518, 518, 294},   {1036, 588, 518, 518, 294},
      {13, 13, 518, 14, 14},       {1920, 1080, 280, 280, 154}, {518, 518, 518, 518, 518},
  };
  for (const auto& c : cases) {
    const auto [w, h] = ONNXRunner::targetSize(c.width, c.height, c.maxSide);
    EXPECT_EQ(w, c.expectedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(h, c.expectedHeight) << c.width << "x" << c.height;
  }
}

TEST(ONNXRunnerTest, PlanarRGBFromEachPixelFormat) {
  // Left half pure red, right half pure blue, 28 × 14 so that nothing is scaled.
  const int64_t w = 28, h = 14;
  struct Case {
    FocalisPixelFormat format;
    int bytes;
    // Bytes in memory order for the format, which is why red in BGRA has its 255 third. The fourth
    // byte of the rgb24 entries is never copied.
    std::array<uint8_t, 4> red, blue;
  };
  const Case cases[] = {
      {FocalisPixelFormat::rgb24, 3, {255, 0, 0, 0}, {0, 0, 255, 0}},
      {FocalisPixelFormat::rgba32, 4, {255, 0, 0, 255}, {0, 0, 255, 255}},
      {FocalisPixelFormat::bgra32, 4, {0, 0, 255, 255}, {255, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    const int64_t stride = w * c.bytes + 8;  // padded rows
    // The padding holds 77, a value in neither colour. A conversion that assumed tight rows would
    // read it from the second row on and fail the exact comparisons below.
    std::vector<uint8_t> pixels(static_cast<size_t>(stride * h), 77);
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        const auto& colour = x < w / 2 ? c.red : c.blue;
        std::copy_n(colour.begin(), c.bytes, pixels.begin() + y * stride + x * c.bytes);
      }
    }
    const auto planar = ONNXRunner::chwRGB({w, h, stride, c.format, pixels.data()}, 518);
    ASSERT_TRUE(planar.ok());
    const auto& data = planar.value().data;
    ASSERT_EQ(data.size(), static_cast<size_t>(3 * w * h));
    // The planes follow one another as red, green, blue, each w × h = 392 values long. Pixel (14,
    // 0) is the first blue one: its red is at 14, its green at 406 and its blue at 798, and only
    // the last is 1.
    const size_t plane = static_cast<size_t>(w * h);
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        const size_t p = static_cast<size_t>(y * w + x);
        const bool left = x < w / 2;
        ASSERT_EQ(data[p], left ? 1.0f : 0.0f) << x << "," << y;
        ASSERT_EQ(data[plane + p], 0.0f);
        ASSERT_EQ(data[2 * plane + p], left ? 0.0f : 1.0f);
      }
    }
  }
}

TEST(ONNXRunnerTest, ScalingDownAveragesAndStretches) {
  // A 1036 × 588 frame of one grey level stays that level at 518 × 294.
  const int64_t w = 1036, h = 588;
  std::vector<uint8_t> pixels(static_cast<size_t>(w * h * 4), 128);
  const auto planar = ONNXRunner::chwRGB({w, h, w * 4, FocalisPixelFormat::bgra32, pixels.data()}, 518);
  ASSERT_TRUE(planar.ok());
  EXPECT_EQ(planar.value().width, 518);
  EXPECT_EQ(planar.value().height, 294);
  // The alpha bytes are 128 too, so this also shows that alpha does not dim the colour: 128 / 255
  // is about 0.502, while multiplying by alpha would give about 0.252. ASSERT stops at the first
  // mismatch instead of reporting up to 456876 of them.
  for (float value : planar.value().data) ASSERT_EQ(value, 128.0f / 255.0f);
}

TEST(ONNXRunnerTest, UnreadableImagesFail) {
  // Large enough for a real 64 × 64 BGRA image, so each case below has just one thing wrong with
  // it. In the last, the stride is 192 bytes where a row needs 256.
  std::vector<uint8_t> pixels(64 * 64 * 4);
  const FocalisImage cases[] = {
      {64, 64, 64 * 4, FocalisPixelFormat::bgra32, nullptr},
      {0, 64, 64 * 4, FocalisPixelFormat::bgra32, pixels.data()},
      {64, 0, 64 * 4, FocalisPixelFormat::bgra32, pixels.data()},
      {64, 64, 64 * 3, FocalisPixelFormat::bgra32, pixels.data()},  // rows shorter than a pixel row
  };
  for (const auto& image : cases) {
    EXPECT_EQ(ONNXRunner::chwRGB(image, 518).error(), FocalisError::imageConversionFailed());
  }
}

class ONNXRunnerModelTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(ONNXRunnerModelTest, FeedsPlanarImageAndTokenCount) {
  // The identity model hands the image back as points and the token count as a mask.
  const auto model = makeTestModel(dir / "identity.onnx", "identity");
  ASSERT_FALSE(model.empty());
  // 1234 is an arbitrary token count that is easy to recognise when the identity model returns it
  // through the mask.
  auto runner = ONNXRunner::create(model, {518, 1234, 1, true});
  ASSERT_TRUE(runner.ok()) << runner.error().description();
  EXPECT_EQ(runner.value()->imageIn(), "image");
  EXPECT_EQ(runner.value()->tokensIn(), "num_tokens");
  EXPECT_EQ(runner.value()->pointsOut(), "points");
  EXPECT_EQ(runner.value()->maskOut(), "mask");

  // Both sides are multiples of 14 and below 518 (5 × 14 and 3 × 14), so the image is not resized
  // and the model size equals the original size in the checks below.
  testing::TestFrame frame(70, 42);
  const FocalisImage image{frame.width, frame.height, frame.width * 4, FocalisPixelFormat::bgra32, frame.pixels.data()};
  const auto output = runner.value()->run(image);
  ASSERT_TRUE(output.ok()) << output.error().description();
  const auto planar = ONNXRunner::chwRGB(image, 518).value();
  // Exact equality holds because the same conversion feeds the model and the model changes
  // nothing.
  EXPECT_EQ(output.value().points, planar.data);
  ASSERT_TRUE(output.value().mask.has_value());
  EXPECT_EQ(*output.value().mask, std::vector<float>(70 * 42, 1234.0f));
  EXPECT_EQ(output.value().width, 70);
  EXPECT_EQ(output.value().height, 42);
  EXPECT_EQ(output.value().originalWidth, 70);
  EXPECT_EQ(output.value().originalHeight, 42);
}

TEST_F(ONNXRunnerModelTest, NamesFoundFromTheModel) {
  const auto model = makeTestModel(dir / "renamed.onnx", "pinhole 14 14 10 --no-mask --no-tokens --image-name pixels --points-name xyz");
  ASSERT_FALSE(model.empty());
  auto runner = ONNXRunner::create(model, FocalisConfiguration::kDefault);
  ASSERT_TRUE(runner.ok()) << runner.error().description();
  EXPECT_EQ(runner.value()->imageIn(), "pixels");
  // A model may lack the token input and the mask output. Both are then reported as absent, and
  // run() must still succeed without them.
  EXPECT_EQ(runner.value()->tokensIn(), std::nullopt);
  EXPECT_EQ(runner.value()->pointsOut(), "xyz");
  EXPECT_EQ(runner.value()->maskOut(), std::nullopt);
  testing::TestFrame frame(14, 14);
  const auto output = runner.value()->run({14, 14, 14 * 4, FocalisPixelFormat::bgra32, frame.pixels.data()});
  ASSERT_TRUE(output.ok()) << output.error().description();
  EXPECT_EQ(output.value().points.size(), 14u * 14 * 3);
  EXPECT_FALSE(output.value().mask.has_value());
}

TEST_F(ONNXRunnerModelTest, ModelsWithoutInputsOrOutputs) {
  struct Case {
    const char* kind;
    const char* payload;
  };
  const Case cases[] = {{"no-inputs", "missing image"}, {"no-outputs", "missing points"}};
  for (const auto& c : cases) {
    // The kind goes into the file name, so the two cases do not overwrite each other's model.
    const auto model = makeTestModel(dir / (std::string(c.kind) + ".onnx"), c.kind);
    ASSERT_FALSE(model.empty());
    const auto runner = ONNXRunner::create(model, FocalisConfiguration::kDefault);
    ASSERT_FALSE(runner.ok()) << c.kind;
    EXPECT_EQ(runner.error(), FocalisError::modelIOMismatch(c.payload)) << runner.error().description();
  }
}

TEST_F(ONNXRunnerModelTest, RuntimeFailuresCarryTheRuntimeMessage) {
  const auto path = dir / "garbage.onnx";
  { std::ofstream(path) << "not a model"; }
  // The stream above sits in its own block so that the text is flushed and the file closed before
  // the runtime opens it.
  const auto runner = ONNXRunner::create(path, FocalisConfiguration::kDefault);
  ASSERT_FALSE(runner.ok());
  EXPECT_EQ(runner.error().code, FocalisError::Code::runtimeError);
  // The wording belongs to ONNX Runtime, so only its presence is checked.
  EXPECT_FALSE(runner.error().description().empty());
}

}  // namespace
}  // namespace kanvel::focalis

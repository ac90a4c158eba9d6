#include "platform/vision/FrontalFaceDetector.h"

#include <cstdlib>
#include <filesystem>

#include "platform/vision/FaceDetectionModel.h"
#include "support/Resources.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace kanvel::platform::vision {
namespace {

constexpr const char* kSampleClip = "/usr/share/doc/opencv-doc/examples/data/Megamind.avi";

cv::Mat lumaFrame(int index) {
  cv::VideoCapture capture(kSampleClip);
  cv::Mat frame;
  for (int i = 0; i <= index; ++i)
    if (!capture.read(frame)) return {};
  cv::Mat luma;
  cv::cvtColor(frame, luma, cv::COLOR_BGR2GRAY);
  return luma;
}

GrayImage imageOf(const cv::Mat& luma) { return {luma.data, luma.cols, luma.rows, luma.step[0]}; }

class FrontalFaceDetectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    face = lumaFrame(10);
    ASSERT_FALSE(face.empty()) << "the sample clip is missing: " << kSampleClip;
  }
  cv::Mat face;
  FrontalFaceDetector detector;
};

TEST_F(FrontalFaceDetectorTest, FindsTheSampleFaceInsideTheImage) {
  const auto result = detector.detect(imageOf(face));
  ASSERT_FALSE(result.error);
  ASSERT_FALSE(result.faces.empty());
  for (const auto& f : result.faces) {
    EXPECT_GE(f.x, 0.0f);
    EXPECT_GE(f.y, 0.0f);
    EXPECT_LE(f.x + f.width, 1.0f + 1e-6f);
    EXPECT_LE(f.y + f.height, 1.0f + 1e-6f);
    EXPECT_GT(f.width, 0.05f);
    EXPECT_FALSE(f.roll || f.pitch || f.yaw);
  }
}

// The frame placed in the lower or upper half of a canvas twice as tall: the rectangle's y is
// measured from the bottom edge.
TEST_F(FrontalFaceDetectorTest, OriginIsTheBottomLeftCorner) {
  struct Case {
    const char* name;
    int top;
    bool lowerHalf;
  };
  for (const auto& c : {Case{"lower half", face.rows, true}, Case{"upper half", 0, false}}) {
    SCOPED_TRACE(c.name);
    cv::Mat canvas(face.rows * 2, face.cols, CV_8UC1, cv::Scalar(128));
    face.copyTo(canvas(cv::Rect(0, c.top, face.cols, face.rows)));
    const auto result = detector.detect(imageOf(canvas));
    ASSERT_FALSE(result.faces.empty());
    const auto& f = result.faces.front();
    if (c.lowerHalf) {
      EXPECT_LT(f.y + f.height, 0.5f + 1e-6f);
    } else {
      EXPECT_GT(f.y, 0.5f - 1e-6f);
    }
  }
}

// A frame twice as wide as the detection width is scaled down first; the rectangle stays in the
// same normalised place.
TEST_F(FrontalFaceDetectorTest, ScaledFramesGiveTheSameNormalisedRectangle) {
  const auto small = detector.detect(imageOf(face));
  cv::Mat large;
  cv::resize(face, large, cv::Size(face.cols * 2, face.rows * 2));
  const auto big = detector.detect(imageOf(large));
  ASSERT_FALSE(small.faces.empty());
  ASSERT_FALSE(big.faces.empty());
  EXPECT_NEAR(big.faces[0].x, small.faces[0].x, 0.05);
  EXPECT_NEAR(big.faces[0].y, small.faces[0].y, 0.05);
  EXPECT_NEAR(big.faces[0].width, small.faces[0].width, 0.05);
}

TEST_F(FrontalFaceDetectorTest, EmptyAndInvalidImages) {
  cv::Mat grey(240, 320, CV_8UC1, cv::Scalar(128));
  const auto none = detector.detect(imageOf(grey));
  EXPECT_FALSE(none.error);
  EXPECT_TRUE(none.faces.empty());

  struct Case {
    GrayImage image;
  };
  const uint8_t pixel = 0;
  for (const auto& c : {Case{{nullptr, 10, 10, 10}}, Case{{&pixel, 0, 10, 10}}, Case{{&pixel, 10, 10, 5}}}) {
    const auto result = detector.detect(c.image);
    EXPECT_EQ(result.error, DetectionError::invalidImage);
    EXPECT_TRUE(result.faces.empty());
  }
}

}  // namespace
}  // namespace kanvel::platform::vision

namespace kanvel::platform::vision {
namespace {

TEST(FaceDetectionModelTest, ThePerformerComesFirst) {
  const ModelFace performer{300, 150, 160, 160, 0.7}, background{40, 60, 50, 50, 0.9}, side{520, 200, 120, 120, 0.8};
  struct Case {
    std::optional<cv::Rect2d> near;
    ModelFace expected;
  };
  const Case cases[] = {{std::nullopt, performer}, {cv::Rect2d(30, 50, 60, 60), background}, {cv::Rect2d(500, 190, 130, 130), side}};
  for (const auto& c : cases) {
    std::vector<ModelFace> faces{background, side, performer};
    FaceDetectionModel::performerFirst(faces, c.near);
    EXPECT_EQ(faces.front(), c.expected);
    EXPECT_EQ(faces.size(), 3u);
  }
}

// Frame 10 of the clip holds a small face in the background besides the performer's.
TEST(FaceDetectionModelTest, TheSampleClipsBackgroundFaceIsNotTheSeed) {
  const cv::Mat luma = lumaFrame(10);
  ASSERT_FALSE(luma.empty());
  OnnxError error{};
  std::string detail;
  auto model = FaceDetectionModel::open(kanvel::testing::resourcePath(std::filesystem::path("models") / kFaceDetectionModelFile),
                                        error, detail);
  ASSERT_TRUE(model) << detail;
  auto faces = model->detect(luma);
  ASSERT_GE(faces.size(), 2u);
  FrontalFaceDetector detector;
  const auto result = detector.detect(imageOf(luma));
  ASSERT_GE(result.faces.size(), 2u);
  // The performer's face, about (259, 198) 140 x 140 in the 720 x 528 frame, comes first.
  const auto& first = result.faces.front();
  EXPECT_NEAR((first.x + first.width / 2) * luma.cols, 329, 40);
  EXPECT_NEAR((1 - first.y - first.height / 2) * luma.rows, 268, 40);
  EXPECT_GT(first.width, result.faces[1].width);
}

TEST(FaceDetectionModelTest, AMissingModelIsAnErrorOnEveryDetection) {
  FrontalFaceDetector detector(std::filesystem::path(::testing::TempDir()) / "missing.onnx");
  const cv::Mat luma = lumaFrame(10);
  const auto result = detector.detect(imageOf(luma));
  EXPECT_EQ(result.error, DetectionError::modelUnavailable);
  EXPECT_TRUE(result.faces.empty());
  OnnxError error{};
  std::string detail;
  EXPECT_FALSE(FaceDetectionModel::open(std::filesystem::path(::testing::TempDir()) / "missing.onnx", error, detail));
  EXPECT_EQ(error, OnnxError::modelMissing);
}

}  // namespace
}  // namespace kanvel::platform::vision

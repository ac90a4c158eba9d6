#include "platform/vision/FrontalFaceDetector.h"

#include <cmath>
#include <filesystem>
#include <numbers>

#include "support/CameraFrames.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace kanvel::platform::vision {
namespace {

constexpr const char* kSampleClip = "/usr/share/doc/opencv-doc/examples/data/Megamind.avi";

cv::Mat picture(int index) {
  cv::VideoCapture capture(kSampleClip);
  cv::Mat frame;
  for (int i = 0; i <= index; ++i)
    if (!capture.read(frame)) return {};
  return frame;
}

// The frame as the camera delivers it; the planes stay valid while `frame` lives.
FramePlanes planesOf(const testing::Nv12Frame& frame) {
  FramePlanes planes;
  planes.width = frame.width(), planes.height = frame.height();
  planes.luma = frame.luma.data, planes.lumaBytesPerRow = frame.luma.step[0];
  planes.chroma = frame.chroma.data, planes.chromaBytesPerRow = frame.chroma.step[0];
  return planes;
}

class FrontalFaceDetectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    face = picture(10);
    ASSERT_FALSE(face.empty()) << "the sample clip is missing: " << kSampleClip;
  }
  DetectionResult detect(const cv::Mat& bgr) {
    const auto frame = testing::nv12Of(bgr);
    return detector.detect(planesOf(frame));
  }
  cv::Mat face;
  FrontalFaceDetector detector;
};

TEST_F(FrontalFaceDetectorTest, FindsTheSampleFaceInsideTheImage) {
  const auto result = detect(face);
  ASSERT_FALSE(result.error);
  ASSERT_FALSE(result.faces.empty());
  for (const auto& f : result.faces) {
    EXPECT_GE(f.x, 0.0f);
    EXPECT_GE(f.y, 0.0f);
    EXPECT_LE(f.x + f.width, 1.0f + 1e-6f);
    EXPECT_LE(f.y + f.height, 1.0f + 1e-6f);
    EXPECT_GT(f.width, 0.02f);
    // The eye keypoints give the roll; the detector estimates no pitch or yaw.
    EXPECT_TRUE(f.roll.has_value());
    EXPECT_FALSE(f.pitch || f.yaw);
  }
}

// Frame 10 holds a small face in the background besides the performer's, which comes first
// (about (259, 198) 140 x 140 in the 720 x 528 frame).
TEST_F(FrontalFaceDetectorTest, ThePerformerComesFirst) {
  const auto result = detect(face);
  ASSERT_GE(result.faces.size(), 2u);
  const auto& first = result.faces.front();
  EXPECT_NEAR((first.x + first.width / 2) * face.cols, 329, 40);
  EXPECT_NEAR((1 - first.y - first.height / 2) * face.rows, 268, 40);
  for (std::size_t i = 1; i < result.faces.size(); ++i) EXPECT_GT(first.width * first.height, result.faces[i].width * result.faces[i].height);
}

// The frame placed in the lower or upper half of a canvas twice as wide and tall: the rectangle's y
// is measured from the bottom edge.
TEST_F(FrontalFaceDetectorTest, OriginIsTheBottomLeftCorner) {
  struct Case {
    const char* name;
    int top;
    bool lowerHalf;
  };
  for (const auto& c : {Case{"lower half", face.rows, true}, Case{"upper half", 0, false}}) {
    SCOPED_TRACE(c.name);
    cv::Mat canvas(face.rows * 2, face.cols * 2, CV_8UC3, cv::Scalar(128, 128, 128));
    face.copyTo(canvas(cv::Rect(face.cols / 2, c.top, face.cols, face.rows)));
    const auto result = detect(canvas);
    ASSERT_FALSE(result.faces.empty());
    const auto& f = result.faces.front();
    if (c.lowerHalf) {
      EXPECT_LT(f.y + f.height, 0.5f + 1e-6f);
    } else {
      EXPECT_GT(f.y, 0.5f - 1e-6f);
    }
  }
}

// A frame twice as wide is scaled down to the model's square; the rectangle stays in the same
// normalised place.
TEST_F(FrontalFaceDetectorTest, ScaledFramesGiveTheSameNormalisedRectangle) {
  const auto small = detect(face);
  cv::Mat large;
  cv::resize(face, large, cv::Size(face.cols * 2, face.rows * 2));
  const auto big = detect(large);
  ASSERT_FALSE(small.faces.empty());
  ASSERT_FALSE(big.faces.empty());
  EXPECT_NEAR(big.faces[0].x, small.faces[0].x, 0.02);
  EXPECT_NEAR(big.faces[0].y, small.faces[0].y, 0.02);
  EXPECT_NEAR(big.faces[0].width, small.faces[0].width, 0.02);
}

// The roll is the eye line's turn, counter-clockwise on screen positive. The detector's eye
// keypoints are coarse (on this face a roll of 20 degrees reads 13, one of -25 reads -38); the
// face mesh levels the face from its own eye corners once it is found.
TEST_F(FrontalFaceDetectorTest, TheRollFollowsTheEyes) {
  const auto upright = detect(face);
  ASSERT_FALSE(upright.faces.empty());
  const auto& f = upright.faces.front();
  const cv::Point2f centre((f.x + f.width / 2) * face.cols, (1 - f.y - f.height / 2) * face.rows);
  for (double degrees : {-25.0, 20.0}) {
    cv::Mat rolled;
    cv::warpAffine(face, rolled, cv::getRotationMatrix2D(centre, degrees, 1.0), face.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    const auto result = detect(rolled);
    ASSERT_FALSE(result.faces.empty()) << degrees;
    EXPECT_NEAR((*result.faces.front().roll - *f.roll) * 180 / std::numbers::pi, degrees, 15) << degrees;
  }
}

TEST_F(FrontalFaceDetectorTest, EmptyAndInvalidImages) {
  cv::Mat grey(240, 320, CV_8UC3, cv::Scalar(128, 128, 128));
  const auto none = detect(grey);
  EXPECT_FALSE(none.error);
  EXPECT_TRUE(none.faces.empty());

  const uint8_t pixel = 0;
  FramePlanes missing;
  missing.width = 10, missing.height = 10, missing.lumaBytesPerRow = 10;
  FramePlanes empty;
  empty.luma = &pixel, empty.width = 0, empty.height = 10, empty.lumaBytesPerRow = 10;
  FramePlanes shortRows;
  shortRows.luma = &pixel, shortRows.width = 10, shortRows.height = 10, shortRows.lumaBytesPerRow = 5;
  for (const auto& image : {missing, empty, shortRows}) {
    const auto result = detector.detect(image);
    EXPECT_EQ(result.error, DetectionError::invalidImage);
    EXPECT_TRUE(result.faces.empty());
  }
}

TEST(FrontalFaceDetectorModelTest, AMissingModelIsAnErrorOnEveryDetection) {
  FrontalFaceDetector detector(std::filesystem::path(::testing::TempDir()) / "missing.onnx");
  const auto frame = testing::nv12Of(picture(10));
  const auto result = detector.detect(planesOf(frame));
  EXPECT_EQ(result.error, DetectionError::modelUnavailable);
  EXPECT_TRUE(result.faces.empty());
}

}  // namespace
}  // namespace kanvel::platform::vision

// The engine's parts on their own: the adaptive expression baseline, the eye openness, the head-pose
// fit, the face's own frame, the landmark model's point order and turned crops, and the model files'
// absence.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/facekit/AdaptiveFeature.h"
#include "platform/facekit/BoundSession.h"
#include "platform/facekit/ExpressionEstimator.h"
#include "platform/facekit/EyeOpenness.h"
#include "platform/facekit/FaceFrame.h"
#include "platform/facekit/FaceKitResources.h"
#include "platform/facekit/FaceKitTracker.h"
#include "platform/facekit/GazeModel.h"
#include "platform/facekit/HeadPoseSolver.h"
#include "platform/facekit/LandmarkModel.h"
#include "platform/facekit/SampleClip.h"
#include "platform/vision/OnnxSession.h"

namespace kanvel::facekit {
namespace {

double settle(AdaptiveFeature& feature, double value, int frames = 30) {
  double out = 0;
  for (int i = 0; i < frames; ++i) out = feature.update(value);
  return out;
}

TEST(AdaptiveFeatureTest, RestReadsZeroAndTheSeenExtremesReadFull) {
  AdaptiveFeature feature;
  EXPECT_NEAR(settle(feature, 1.0, 200), 0, 1e-9);
  // Wavering inside the margin records no extreme: the range stays the margin's.
  for (int i = 0; i < 50; ++i) feature.update(1.0 + (i % 2 ? 0.1 : -0.1));
  EXPECT_NEAR(settle(feature, 1.0), 0, 1e-6);
  EXPECT_NEAR(settle(feature, 0.925), -0.5, 0.02);
  EXPECT_NEAR(settle(feature, 0.5), -1, 1e-6);
  EXPECT_NEAR(settle(feature, 2.0), 1, 1e-6);
  // Half way to an extreme seen reads about half.
  EXPECT_NEAR(settle(feature, 0.75), -0.5, 0.05);
  EXPECT_NEAR(settle(feature, 1.5), 0.5, 0.05);
}

TEST(AdaptiveFeatureTest, ASmallDepartureBeforeAnyExtremeReadsAgainstTheLeastRange) {
  struct Case { double floor, least, margin, value, expected; };
  const Case cases[] = {
      {0, 0, 0.15, 1.075, 0.5},     // half the relative margin
      {0, 0, 0.15, 0.7, -1},        // beyond it: full
      {0, 0.3, 0.15, 1.15, 0.5},    // the least range is wider than the margin
      {0, 0, 0.02, 1.01, 0.5},
      {0.05, 0.25, 0, 1.04, 0},     // inside the floor: rest
      {0.05, 0.25, 0, 0.96, 0},
      {0.05, 0.25, 0, 1.15, 0.5},   // half way from the floor to the least range
      {0.05, 0.25, 0, 0.85, -0.5},
      {0.1, 0.1, 0, 1.15, 0.5},     // a least range inside twice the floor counts as twice the floor
  };
  for (const auto& c : cases) {
    AdaptiveFeature feature({c.floor, c.least, c.margin});
    settle(feature, 1.0, 100);
    EXPECT_NEAR(settle(feature, c.value, 3), c.expected, 0.02) << c.floor << " " << c.least << " " << c.margin << " " << c.value;
  }
}

// Geometry that moves a ratio a little, for as long as it likes, is never stretched to an
// expression: what stays inside the floor records no range, and a real expression afterwards
// reads from the floor up.
TEST(AdaptiveFeatureTest, WanderingInsideTheFloorNeverReads) {
  AdaptiveFeature feature({0.05, 0.2, 0});
  settle(feature, 1.0, 100);
  double worst = 0;
  for (int i = 0; i < 600; ++i) worst = std::max(worst, std::abs(feature.update(1.0 + 0.04 * std::sin(i * 0.3))));
  EXPECT_EQ(worst, 0);
  EXPECT_NEAR(settle(feature, 1.25), 1, 1e-6);
  EXPECT_NEAR(settle(feature, 1.0), 0, 1e-6);
  EXPECT_NEAR(settle(feature, 1.15), 0.5, 0.02);
  EXPECT_NEAR(settle(feature, 1.045), 0, 1e-9);
}

TEST(AdaptiveFeatureTest, RestartForgetsThePerformerAndAPriorJudgesTheFirstFrames) {
  AdaptiveFeature feature({0, 0, 0.15}, 1.0);
  // Against the prior rest of 1.0, a first 0.5 is a full low.
  EXPECT_NEAR(feature.update(0.5), -1, 1e-6);
  settle(feature, 0.5, 100);
  EXPECT_NEAR(feature.median(), 0.5, 1e-9);
  EXPECT_NEAR(settle(feature, 0.5), 0, 1e-6);
  feature.restart();
  EXPECT_NEAR(feature.median(), 1.0, 1e-9);
  AdaptiveFeature plain;
  EXPECT_EQ(plain.update(0.3), 0);  // without a prior the first value is its own rest
}

// A drawn eye between corners (100, 100) and (100 + width, 100) on grey skin, 12 px from its
// middle to either lid: open, a lid outline around a white eye with a dark iris; closed, a lash
// line along the corner line. A narrower width stands for a head turned away.
cv::Mat drawnEye(double width, bool open) {
  cv::Mat skin(200, 300, CV_8UC1, cv::Scalar(150));
  const cv::Point centre(int(100 + width / 2), 100);
  if (open) {
    const cv::Size axes(int(width / 2), 12);
    cv::ellipse(skin, centre, axes, 0, 0, 360, cv::Scalar(235), cv::FILLED, cv::LINE_AA);
    cv::ellipse(skin, centre, axes, 0, 0, 360, cv::Scalar(20), 2, cv::LINE_AA);
    cv::ellipse(skin, centre, cv::Size(int(width * 0.25), 11), 0, 0, 360, cv::Scalar(40), cv::FILLED, cv::LINE_AA);
  } else {
    cv::ellipse(skin, centre, cv::Size(int(width / 2), 3), 0, 0, 360, cv::Scalar(20), cv::FILLED, cv::LINE_AA);
  }
  return skin;
}

TEST(EyeOpennessTest, AnOpenEyeReadsAboveAClosedOneAndATurnedHeadDoesNotCloseIt) {
  const double unit = 40;  // the same face height in every drawing
  auto opening = [&](double width, bool open) {
    return EyeOpenness::measureEye(drawnEye(width, open), {100, 100}, {100 + width, 100}, unit);
  };
  const double frontal = opening(40, true), closed = opening(40, false);
  EXPECT_GT(frontal, 2.5 * closed);
  // A head turned away narrows the eye to two thirds on screen; its height stays.
  EXPECT_NEAR(opening(26, true), frontal, 0.15 * frontal);
  EXPECT_NEAR(opening(26, false), closed, 0.3 * closed + 0.02);
  // A brighter or darker picture changes nothing.
  cv::Mat dim;
  drawnEye(40, true).convertTo(dim, -1, 0.5, 10);
  EXPECT_NEAR(EyeOpenness::measureEye(dim, {100, 100}, {140, 100}, unit), frontal, 0.05 * frontal);
}

TEST(EyeOpennessTest, DegenerateCornersReadZero) {
  const cv::Mat eye = drawnEye(40, true);
  EXPECT_EQ(EyeOpenness::measureEye(eye, {100, 100}, {100, 100}, 40), 0);
  EXPECT_EQ(EyeOpenness::measureEye(eye, {100, 100}, {140, 100}, 0), 0);
  // Corners off the frame sample its border, never memory outside it.
  EXPECT_GE(EyeOpenness::measureEye(eye, {-500, -500}, {-460, -500}, 40), 0);
}

// Face points (millimetres, face axes) projected with a known pose through a 640 x 480 camera;
// `offset` moves the face across the picture (millimetres, OpenCV's camera axes).
Shape68 projected(const std::array<cv::Point3d, 68>& face, double yawDegrees, double pitchDegrees, double rollDegrees,
                  double distanceMm = 600, cv::Point2d offset = {}, cv::Vec3d* rvecOut = nullptr) {
  const double d = std::numbers::pi / 180;
  const cv::Matx33d ry(std::cos(yawDegrees * d), 0, std::sin(yawDegrees * d), 0, 1, 0, -std::sin(yawDegrees * d), 0, std::cos(yawDegrees * d));
  const cv::Matx33d rx(1, 0, 0, 0, std::cos(pitchDegrees * d), -std::sin(pitchDegrees * d), 0, std::sin(pitchDegrees * d), std::cos(pitchDegrees * d));
  const cv::Matx33d rz(std::cos(rollDegrees * d), -std::sin(rollDegrees * d), 0, std::sin(rollDegrees * d), std::cos(rollDegrees * d), 0, 0, 0, 1);
  const cv::Matx33d ours = ry * rx * rz;
  const cv::Matx33d flip(1, 0, 0, 0, -1, 0, 0, 0, -1);
  cv::Vec3d rvec;
  cv::Rodrigues(flip * ours, rvec);
  if (rvecOut != nullptr) *rvecOut = rvec;
  Shape68 shape{};
  for (int i = 0; i < 68; ++i) {
    std::vector<cv::Point3d> model{face[std::size_t(i)]};
    std::vector<cv::Point2d> image;
    cv::projectPoints(model, rvec, cv::Vec3d(offset.x, offset.y, distanceMm), cv::Matx33d(640, 0, 320, 0, 640, 240, 0, 0, 1),
                      cv::noArray(), image);
    shape[i] = {image[0].x, image[0].y};
  }
  return shape;
}

// The generic face of the pose fit (its other points at the origin).
std::array<cv::Point3d, 68> genericFace() {
  std::array<cv::Point3d, 68> face;
  for (int i = 0; i < 68; ++i) face[std::size_t(i)] = HeadPoseSolver::modelPoint(i);
  return face;
}

Shape68 projected(double yawDegrees, double pitchDegrees, double rollDegrees, double distanceMm = 600) {
  return projected(genericFace(), yawDegrees, pitchDegrees, rollDegrees, distanceMm);
}

TEST(HeadPoseSolverTest, RecoversKnownPosesFromAFrontalStart) {
  struct Case { double yaw, pitch, roll; };
  const Case cases[] = {{0, 0, 0}, {25, 0, 0}, {-25, 0, 0}, {0, 15, 0}, {0, -15, 0}, {10, -8, 12}, {-40, 10, -5}};
  const CameraMatrix camera{640, 640, 320, 240};
  for (const auto& c : cases) {
    HeadPoseSolver solver;
    const auto pose = solver.solve(projected(c.yaw, c.pitch, c.roll), camera);
    ASSERT_TRUE(pose) << c.yaw << " " << c.pitch << " " << c.roll;
    const double d = 180 / std::numbers::pi;
    EXPECT_NEAR(pose->yaw * d, c.yaw, 0.5) << c.yaw << " " << c.pitch << " " << c.roll;
    EXPECT_NEAR(pose->pitch * d, c.pitch, 0.5) << c.yaw << " " << c.pitch << " " << c.roll;
    EXPECT_NEAR(pose->roll * d, c.roll, 0.5) << c.yaw << " " << c.pitch << " " << c.roll;
    EXPECT_NEAR(pose->translation[2], -0.6, 0.01);  // in front of the camera, which looks down -z
  }
}

// A track that moves far in one frame is followed from the previous pose, not thrown back to the
// frontal guess; and a later frontal frame reads frontal again.
TEST(HeadPoseSolverTest, FollowsATurnFromThePreviousPose) {
  HeadPoseSolver solver;
  const CameraMatrix camera{640, 640, 320, 240};
  const double d = 180 / std::numbers::pi;
  for (double yaw = 0; yaw <= 50; yaw += 5) {
    const auto pose = solver.solve(projected(yaw, 5, 0), camera);
    ASSERT_TRUE(pose);
    EXPECT_NEAR(pose->yaw * d, yaw, 0.5);
  }
  const auto back = solver.solve(projected(0, 0, 0), camera);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->yaw * d, 0, 0.5);
  EXPECT_NEAR(back->pitch * d, 0, 0.5);
}

// The landmark model, opened from the shipped models; the test fails with the reason when it cannot.
std::unique_ptr<LandmarkModel> openLandmarkModel(std::string& detail) {
  platform::vision::OnnxError error{};
  return LandmarkModel::open(modelsDirectory() / kLandmarkModelFile, error, detail);
}

// The face's box on the clip's frontal frame 130.
const cv::Rect2d kFrontalFaceBox(410, 194, 150, 151);

// A whole face in face millimetres (x to the subject's left, y up), at the depths of the face's own
// frame: the landmark model's points on the clip's frontal frame 130, levelled, 62 mm between the
// eyes, around the nose tip.
std::array<cv::Point3d, 68> wholeFace() {
  std::string detail;
  auto model = openLandmarkModel(detail);
  const cv::Mat luma = test::lumaFrame(130);
  std::array<cv::Point3d, 68> face{};
  if (!model || luma.empty()) return face;
  const auto fit = model->fit(luma, kFrontalFaceBox);
  if (!fit) return face;
  const auto& s = fit->shape;
  const Point2 right = midpoint(s[36], s[39]), left = midpoint(s[42], s[45]);
  // Levelled along the eye line.
  const double scale = 62 / distance(right, left), c = (left.x - right.x) / distance(right, left), n = (left.y - right.y) / distance(right, left);
  for (int i = 0; i < 68; ++i) {
    const double x = s[i].x - s[30].x, y = s[i].y - s[30].y;
    face[std::size_t(i)] = {(c * x + n * y) * scale, -(-n * x + c * y) * scale, FaceFrame::depthOf(i)};
  }
  return face;
}

struct Pose { double yaw, pitch, roll, distance; cv::Point2d offset; };
const Pose kPoses[] = {{0, 0, 0, 600, {0, 0}},        {30, 0, 0, 600, {0, 0}},       {-30, 5, 0, 450, {60, -20}},
                       {0, 20, 0, 800, {0, 0}},       {-10, -15, 20, 600, {-80, 40}}, {25, 10, -20, 1000, {100, 0}}};
const CameraMatrix kCamera{640, 640, 320, 240};

TEST(FaceFrameTest, CarriesImagePointsBackOntoTheFace) {
  const auto face = wholeFace();
  ASSERT_NE(face[36], face[45]);
  for (const auto& p : kPoses) {
    cv::Vec3d rvec;
    const Shape68 image = projected(face, p.yaw, p.pitch, p.roll, p.distance, p.offset, &rvec);
    const FaceFrame frame(image, HeadPoseSolver::poseFromVectors(rvec, {p.offset.x, p.offset.y, p.distance}), kCamera);
    for (int i = 0; i < 68; ++i) {
      EXPECT_NEAR(frame.points()[i].x, face[std::size_t(i)].x, 1e-6) << i << " yaw " << p.yaw << " roll " << p.roll;
      EXPECT_NEAR(frame.points()[i].y, -face[std::size_t(i)].y, 1e-6) << i << " yaw " << p.yaw << " roll " << p.roll;
    }
  }
}

// The same face reads the same whichever way it turns, however far and wherever in the picture,
// and when the picture is narrowed sideways (as a head turn narrows it) with no turn to explain it.
TEST(ExpressionEstimatorTest, MeasuresHoldUnderTurnDistanceRollAndSqueeze) {
  const auto face = wholeFace();
  ASSERT_NE(face[36], face[45]);
  const EyeOpenings openings{0.8, 0.8};
  auto measured = [&](const Shape68& image, const cv::Vec3d& rvec, const Pose& p) {
    return ExpressionEstimator::measure(FaceFrame(image, HeadPoseSolver::poseFromVectors(rvec, {p.offset.x, p.offset.y, p.distance}), kCamera),
                                        openings);
  };
  cv::Vec3d frontalVector;
  const Shape68 frontalImage = projected(face, 0, 0, 0, 600, {}, &frontalVector);
  const auto frontal = measured(frontalImage, frontalVector, kPoses[0]);
  for (const auto& p : kPoses) {
    cv::Vec3d rvec;
    const Shape68 image = projected(face, p.yaw, p.pitch, p.roll, p.distance, p.offset, &rvec);
    const auto m = measured(image, rvec, p);
    for (int k = 0; k < ExpressionEstimator::kFeatureCount; ++k) EXPECT_NEAR(m[k], frontal[k], 1e-6) << k << " yaw " << p.yaw << " pitch " << p.pitch;
  }
  Shape68 squeezed = frontalImage;
  for (auto& q : squeezed) q.x = kCamera.cx + 0.64 * (q.x - kCamera.cx);
  const auto m = measured(squeezed, frontalVector, kPoses[0]);
  for (int k = 0; k < ExpressionEstimator::kFeatureCount; ++k) EXPECT_NEAR(m[k], frontal[k], 1e-6) << k << " squeezed";
}

TEST(LandmarkModelTest, MouthCornersLandInTheirOwnPlaces) {
  const cv::Mat luma = test::lumaFrame(130);
  ASSERT_FALSE(luma.empty());
  std::string detail;
  auto model = openLandmarkModel(detail);
  ASSERT_TRUE(model) << detail;
  const auto fit = model->fit(luma, kFrontalFaceBox);
  ASSERT_TRUE(fit);
  EXPECT_GT(fit->confidence, LandmarkModel::kFaceConfidence);
  const auto& s = fit->shape;
  // The corners are the mouth's outermost points; the lips lie between them.
  for (int i = 49; i <= 59; ++i) {
    if (i == 54) continue;
    EXPECT_LT(s[48].x, s[i].x + 1) << i;
    EXPECT_GT(s[54].x, s[i].x - 1) << i;
  }
  EXPECT_EQ(s[60], s[48]);
  EXPECT_EQ(s[64], s[54]);
  // Upper lip above lower lip, both below the nose and above the chin.
  EXPECT_LT(s[51].y, s[57].y);
  EXPECT_LT(s[62].y, s[66].y + 1);
  EXPECT_LT(s[33].y, s[51].y);
  EXPECT_LT(s[57].y, s[8].y);
  // A box with no face in it is not confirmed.
  const auto corner = model->fit(luma, cv::Rect2d(10, 380, 120, 120));
  ASSERT_TRUE(corner);
  EXPECT_LT(corner->confidence, LandmarkModel::kFaceConfidence);
}

// The model places a rolled face's points a little off, differently for each angle; a crop turned
// with the face shows it upright and gets the upright face's points, turned. At angle 0 the
// turned crop is the upright one.
TEST(LandmarkModelTest, ATurnedCropSeesARolledFaceUpright) {
  const cv::Mat luma = test::lumaFrame(130);
  ASSERT_FALSE(luma.empty());
  std::string detail;
  auto model = openLandmarkModel(detail);
  ASSERT_TRUE(model) << detail;
  const auto upright = model->fit(luma, kFrontalFaceBox);
  ASSERT_TRUE(upright);
  const auto again = model->fitTurned(luma, LandmarkModel::extentOf(upright->shape, 0));
  const auto sameBox = model->fit(luma, LandmarkModel::extentOf(upright->shape));
  ASSERT_TRUE(again && sameBox);
  EXPECT_EQ(again->shape, sameBox->shape);
  for (double degrees : {-25.0, 25.0}) {
    // The picture turned about the face, counter-clockwise on screen for a positive angle.
    const cv::Point2f centre(485, 270);
    const cv::Mat turn = cv::getRotationMatrix2D(centre, degrees, 1.0);
    cv::Mat rolled;
    cv::warpAffine(luma, rolled, turn, luma.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    Shape68 expected;
    for (int i = 0; i < 68; ++i) {
      const auto& p = upright->shape[i];
      expected[i] = {turn.at<double>(0, 0) * p.x + turn.at<double>(0, 1) * p.y + turn.at<double>(0, 2),
                     turn.at<double>(1, 0) * p.x + turn.at<double>(1, 1) * p.y + turn.at<double>(1, 2)};
    }
    const double angle = -degrees * std::numbers::pi / 180;
    const auto turned = model->fitTurned(rolled, LandmarkModel::extentOf(expected, angle));
    const auto square = model->fit(rolled, LandmarkModel::extentOf(expected));
    ASSERT_TRUE(turned && square);
    auto meanMiss = [&](const LandmarkFit& fit) {
      double sum = 0;
      for (int i = 0; i < 68; ++i) sum += distance(fit.shape[i], expected[i]);
      return sum / 68;
    };
    std::printf("rolled %.0f deg: mean miss of the turned crop %.2f px, of the upright crop %.2f px\n", degrees, meanMiss(*turned),
                meanMiss(*square));
    EXPECT_GT(turned->confidence, LandmarkModel::kFaceConfidence);
    EXPECT_LT(meanMiss(*turned), 1.5) << degrees;
    EXPECT_LT(meanMiss(*turned), meanMiss(*square) * 0.7) << degrees;
  }
}

// The bound buffers give what the plain session gives for the same input, also after the input was
// refilled in place, replaced by another buffer, or given the wrong size.
TEST(BoundSessionTest, RunsTheGraphAsThePlainSessionDoes) {
  const auto model = modelsDirectory() / kGazeModelFile;
  const std::vector<std::int64_t> inputShape{2, 3, 32, 32}, outputShape{2, 3, 8, 8};
  platform::vision::OnnxError error{};
  std::string detail;
  auto bound = BoundSession::open(model, inputShape, "output", outputShape, error, detail);
  auto plain = platform::vision::OnnxSession::open(model, error, detail);
  ASSERT_TRUE(bound && plain) << detail;
  auto pattern = [](int seed) {
    std::vector<float> values(2 * 3 * 32 * 32);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = float(std::sin(double(i) * 0.01 * seed));
    return values;
  };
  auto expectSame = [&](const std::vector<float>& input, const char* step) {
    ASSERT_TRUE(bound->run()) << step;
    const auto reference = plain->run(input, inputShape, {"output"});
    ASSERT_EQ(reference.size(), 1u) << step;
    const auto out = bound->output();
    EXPECT_EQ(std::vector<float>(out.begin(), out.end()), reference[0].values) << step;
  };
  bound->input() = pattern(1);
  expectSame(pattern(1), "first");
  const float* buffer = bound->input().data();
  bound->input().clear();
  const auto second = pattern(2);
  bound->input().insert(bound->input().end(), second.begin(), second.end());
  EXPECT_EQ(bound->input().data(), buffer);
  expectSame(second, "refilled in place");
  std::vector<float> replacement = pattern(3);
  bound->input().swap(replacement);
  expectSame(pattern(3), "another buffer");
  bound->input().resize(10);
  EXPECT_FALSE(bound->run());
  EXPECT_FALSE(BoundSession::open(modelsDirectory() / "missing.onnx", inputShape, "output", outputShape, error, detail));
  EXPECT_EQ(error, platform::vision::OnnxError::modelMissing);
}

TEST(FaceKitTrackerTest, MissingModelsAreReportedByName) {
  EngineError error{};
  std::string detail;
  const auto empty = std::filesystem::path(::testing::TempDir()) / "no-models-here";
  EXPECT_FALSE(FaceKitTracker::open(empty, error, detail));
  EXPECT_EQ(error, EngineError::landmarkModelUnavailable);
  EXPECT_NE(detail.find("lm_model0_opt.onnx"), std::string::npos);
  EXPECT_TRUE(FaceKitTracker::open(modelsDirectory(), error, detail)) << detail;
}

}  // namespace
}  // namespace kanvel::facekit

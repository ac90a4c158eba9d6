// The engine's parts on their own: the adaptive baseline, the head-pose fit, the face's own frame,
// frame crops, the face detector's decoding, the face mesh's turned regions, the blendshapes' names
// and floors, the levelled mesh the blendshape model sees, the model sessions and the model files'
// absence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <set>

#include <nlohmann/json.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/facekit/AdaptiveFeature.h"
#include "platform/files/AppPaths.h"
#include "platform/facekit/BlendshapeModel.h"
#include "platform/facekit/ExpressionCalibration.h"
#include "platform/facekit/EyeGaze.h"
#include "platform/facekit/EyeLids.h"
#include "platform/facekit/FaceFrame.h"
#include "platform/facekit/FaceKitKeys.h"
#include "platform/facekit/FaceKitResources.h"
#include "platform/facekit/FaceKitTracker.h"
#include "platform/facekit/FaceMeshModel.h"
#include "platform/facekit/FrontalMesh.h"
#include "platform/facekit/HeadPoseSolver.h"
#include "platform/facekit/SampleClip.h"
#include "platform/vision/BlazeFaceDetector.h"
#include "platform/vision/FrameCrop.h"
#include "platform/vision/ModelSession.h"

namespace kanvel::facekit {
namespace {

using platform::vision::Region;

platform::vision::FramePlanes planesOf(const testing::Nv12Frame& frame) {
  platform::vision::FramePlanes planes;
  planes.width = frame.width(), planes.height = frame.height();
  planes.luma = frame.luma.data, planes.lumaBytesPerRow = frame.luma.step[0];
  planes.chroma = frame.chroma.data, planes.chromaBytesPerRow = frame.chroma.step[0];
  return planes;
}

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

// The mesh model and the detector, opened from the shipped models; a test fails with the reason
// when they cannot be.
struct Models {
  std::unique_ptr<platform::vision::BlazeFaceDetector> detector;
  std::unique_ptr<FaceMeshModel> mesh;
  std::string detail;
  Models() {
    platform::vision::OnnxError error{};
    detector = platform::vision::BlazeFaceDetector::open(modelsDirectory() / platform::vision::kFaceDetectorModelFile, error, detail);
    mesh = FaceMeshModel::open(modelsDirectory() / kFaceMeshModelFile, error, detail);
  }
  bool ready() const { return detector && mesh; }
  // The mesh of the largest face the detector finds, from the region it gives.
  std::optional<MeshFit> fitLargest(const platform::vision::FramePlanes& frame) {
    auto faces = detector->detect(frame);
    if (faces.empty()) return std::nullopt;
    const auto& face = *std::max_element(faces.begin(), faces.end(), [](const auto& a, const auto& b) { return a.width < b.width; });
    const Region box{face.xmin + face.width / 2, face.ymin + face.height / 2, face.width, face.height,
                     platform::vision::rotationBetween(face.keypoints[0].x, face.keypoints[0].y, face.keypoints[1].x, face.keypoints[1].y,
                                                       frame.width, frame.height)};
    auto fit = mesh->fit(frame, platform::vision::squareLong(box, frame.width, frame.height, FaceMeshModel::kRegionScale));
    // Once more from the mesh's own region, as tracking continues.
    if (fit) fit = mesh->fit(frame, FaceMeshModel::nextRegion(fit->points, frame.width, frame.height));
    return fit;
  }
};

Models& models() {
  static Models shared;
  return shared;
}

// A whole face in face millimetres (x to the subject's left, y up), at the depths of the face's own
// frame: the mesh's 68-point layout on the clip's frontal frame 130, levelled, 62 mm between the
// eyes, around the nose tip.
std::array<cv::Point3d, 68> wholeFace() {
  std::array<cv::Point3d, 68> face{};
  const auto frame = test::clipFrame(130);
  if (!models().ready() || frame.luma.empty()) return face;
  const auto fit = models().fitLargest(planesOf(frame));
  if (!fit) return face;
  const Shape68 s = shape68Of(fit->points);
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
  ASSERT_TRUE(models().ready()) << models().detail;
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

// A picture whose left half is red and right half blue, as the camera delivers it.
testing::Nv12Frame twoColours(int width = 64, int height = 48) {
  cv::Mat picture(height, width, CV_8UC3, cv::Scalar(220, 40, 30));  // BGR: blue
  picture(cv::Rect(0, 0, width / 2, height)).setTo(cv::Scalar(30, 40, 220));  // red
  return testing::nv12Of(picture);
}

// The crop samples where the region says, turned with it, and converts the frame's YUV back to
// RGB; outside the frame it is black for a detector and the edge repeated for the mesh.
TEST(FrameCropTest, CutsATurnedRegionInTheFramesColours) {
  const auto frame = twoColours();
  const auto planes = planesOf(frame);
  struct Case {
    const char* name;
    Region region;
    platform::vision::CropBorder border;
    platform::vision::CropValues values;
    cv::Vec3f left, right;  // the tensor's middle row, a quarter in from each side
  };
  const cv::Vec3f red(220 / 255.0f, 40 / 255.0f, 30 / 255.0f), blue(30 / 255.0f, 40 / 255.0f, 220 / 255.0f);
  using B = platform::vision::CropBorder;
  using V = platform::vision::CropValues;
  const Case cases[] = {
      {"whole frame", {0.5, 0.5, 1, 1, 0}, B::black, V::unit, red, blue},
      {"half a turn", {0.5, 0.5, 1, 1, std::numbers::pi}, B::black, V::unit, blue, red},
      {"the left half", {0.25, 0.5, 0.5, 1, 0}, B::edge, V::unit, red, red},
      {"twice the frame, black around", {0.5, 0.5, 4, 4, 0}, B::black, V::unit, cv::Vec3f(0, 0, 0), cv::Vec3f(0, 0, 0)},
      {"twice the frame, edges repeated", {0.5, 0.5, 4, 4, 0}, B::edge, V::unit, red, blue},
      {"-1..1", {0.5, 0.5, 1, 1, 0}, B::black, V::signedUnit, red * 2 - cv::Vec3f(1, 1, 1), blue * 2 - cv::Vec3f(1, 1, 1)},
  };
  constexpr int kSide = 32;
  std::vector<float> tensor(kSide * kSide * 3);
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::vision::cropToTensor(planes, c.region, kSide, c.border, c.values, tensor)) << c.name;
    auto at = [&](int column) {
      const float* p = tensor.data() + (kSide / 2 * kSide + column) * 3;
      return cv::Vec3f(p[0], p[1], p[2]);
    };
    // Chroma at half resolution and rounding to whole levels: within a few levels.
    EXPECT_LT(cv::norm(at(kSide / 4) - c.left), 0.05) << c.name << " left " << at(kSide / 4);
    EXPECT_LT(cv::norm(at(kSide * 3 / 4) - c.right), 0.05) << c.name << " right " << at(kSide * 3 / 4);
  }
  // A grey frame (no chroma plane) reads its luma in all three channels.
  auto grey = planes;
  grey.chroma = nullptr;
  ASSERT_TRUE(platform::vision::cropToTensor(grey, {0.5, 0.5, 1, 1, 0}, kSide, B::black, V::unit, tensor));
  const float* p = tensor.data() + (kSide / 2 * kSide + kSide / 4) * 3;
  EXPECT_EQ(p[0], p[1]);
  EXPECT_EQ(p[1], p[2]);
  // A tensor too small or a frame without pixels is refused.
  std::vector<float> small(10);
  EXPECT_FALSE(platform::vision::cropToTensor(planes, {}, kSide, B::black, V::unit, small));
  EXPECT_FALSE(platform::vision::cropToTensor({}, {}, kSide, B::black, V::unit, tensor));
}

// One anchor's regressors become its box and keypoints; overlapping boxes merge into their
// score-weighted mean, apart ones stay apart, and scores under a half are dropped.
TEST(BlazeFaceDetectorTest, DecodesAnchorsAndMergesOverlappingBoxes) {
  using platform::vision::BlazeFaceDetector;
  std::vector<float> regressors(896 * 16, 0.0f), logits(896, -10.0f);
  auto set = [&](int anchor, float logit, float dx, float width) {
    logits[std::size_t(anchor)] = logit;
    float* r = regressors.data() + anchor * 16;
    r[0] = dx, r[2] = width, r[3] = width;
    for (int k = 0; k < 6; ++k) r[4 + 2 * k] = float(k);  // keypoint k that many pixels right of the anchor
  };
  // Anchor 0 sits at (0.5 / 16, 0.5 / 16) of the square; anchor 2 * (16 * 8 + 8) at the middle of the
  // 16 x 16 grid's cell (8, 8); the 8 x 8 grid's anchors follow the first 512.
  set(272, 2.0f, 0, 32);    // score 0.88 at (0.53125, 0.53125), a quarter of the square wide
  set(273, 0.0f, 0, 32);    // score 0.5, kept, the same box: merged into the first
  set(0, 1.0f, 0, 16);      // score 0.73 in the corner: apart
  set(600, -1.0f, 0, 64);   // score 0.27: dropped
  auto faces = BlazeFaceDetector::decode(regressors, logits);
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_NEAR(faces[0].score, 1 / (1 + std::exp(-2.0)), 1e-6);
  EXPECT_NEAR(faces[0].xmin + faces[0].width / 2, 8.5 / 16, 1e-6);
  EXPECT_NEAR(faces[0].width, 0.25, 1e-6);
  EXPECT_NEAR(faces[0].keypoints[3].x, 8.5 / 16 + 3.0 / 128, 1e-6);
  EXPECT_NEAR(faces[1].xmin + faces[1].width / 2, 0.5 / 16, 1e-6);
  EXPECT_NEAR(faces[1].width, 0.125, 1e-6);
  // Two overlapping boxes of different places merge between them, nearer the better one.
  std::fill(logits.begin(), logits.end(), -10.0f);
  set(272, 3.0f, 0, 32);
  set(274, 0.5f, 0, 32);  // the next cell, 8 pixels to the right
  faces = BlazeFaceDetector::decode(regressors, logits);
  ASSERT_EQ(faces.size(), 1u);
  const double w1 = 1 / (1 + std::exp(-3.0)), w2 = 1 / (1 + std::exp(-0.5));
  EXPECT_NEAR(faces[0].xmin + faces[0].width / 2, (w1 * 8.5 / 16 + w2 * 9.5 / 16) / (w1 + w2), 1e-6);
  EXPECT_NEAR(faces[0].score, w1, 1e-6);
}

// Frame 10 of the clip holds the performer's face and a small one in the background; the eye
// keypoints lie in the eyes, the subject's right eye on the image's left.
TEST(BlazeFaceDetectorTest, FindsTheSampleClipsFacesAndTheirEyes) {
  ASSERT_TRUE(models().ready()) << models().detail;
  const auto frame = test::clipFrame(10);
  ASSERT_FALSE(frame.luma.empty());
  const auto faces = models().detector->detect(planesOf(frame));
  ASSERT_GE(faces.size(), 2u);
  const auto& performer = *std::max_element(faces.begin(), faces.end(), [](const auto& a, const auto& b) { return a.width < b.width; });
  // About (259, 198) 140 x 140 in the 720 x 528 frame.
  EXPECT_NEAR((performer.xmin + performer.width / 2) * frame.width(), 329, 30);
  EXPECT_NEAR((performer.ymin + performer.height / 2) * frame.height(), 268, 30);
  EXPECT_LT(performer.keypoints[0].x, performer.keypoints[1].x);
  EXPECT_LT(std::abs(platform::vision::BlazeFaceDetector::roll(performer, frame.width(), frame.height())), 0.35);
}

// The mesh of a face rolled in the picture, cut from a region turned with it, is the upright
// face's mesh turned; the next region levels along the eyes, so it turns with the face.
TEST(FaceMeshModelTest, ARolledFaceIsCutUprightAndItsRegionTurnsWithIt) {
  ASSERT_TRUE(models().ready()) << models().detail;
  cv::VideoCapture capture(test::kSampleClip);
  cv::Mat picture;
  for (int i = 0; i <= 130; ++i) capture.read(picture);
  ASSERT_FALSE(picture.empty());
  const auto upright = testing::nv12Of(picture);
  const auto fit = models().fitLargest(planesOf(upright));
  ASSERT_TRUE(fit);
  EXPECT_GT(fit->presence, FaceMeshModel::kMinPresence);
  const Region level = FaceMeshModel::nextRegion(fit->points, upright.width(), upright.height());
  const cv::Point2f centre(float(level.cx * upright.width()), float(level.cy * upright.height()));
  for (double degrees : {-20.0, 25.0}) {
    // OpenCV turns counter-clockwise on screen for a positive angle.
    const cv::Mat turn = cv::getRotationMatrix2D(centre, degrees, 1.0);
    cv::Mat rolled;
    cv::warpAffine(picture, rolled, turn, picture.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    const auto frame = testing::nv12Of(rolled);
    Region region = level;
    region.rotation = level.rotation - degrees * std::numbers::pi / 180;
    const auto turned = models().mesh->fit(planesOf(frame), region);
    ASSERT_TRUE(turned) << degrees;
    EXPECT_GT(turned->presence, FaceMeshModel::kMinPresence) << degrees;
    double worst = 0, sum = 0;
    for (std::size_t i = 0; i < kMeshPoints; ++i) {
      const auto& p = fit->points[i];
      const cv::Point2d expected(turn.at<double>(0, 0) * p.x + turn.at<double>(0, 1) * p.y + turn.at<double>(0, 2),
                                 turn.at<double>(1, 0) * p.x + turn.at<double>(1, 1) * p.y + turn.at<double>(1, 2));
      const double miss = cv::norm(expected - cv::Point2d(turned->points[i].x, turned->points[i].y));
      worst = std::max(worst, miss), sum += miss;
    }
    // The face is some 150 pixels wide; a crop left upright would leave the points 20 degrees off,
    // 25 pixels at the face's edge.
    std::printf("rolled %.0f degrees: mesh misses the turned points by %.2f px on average, %.2f at worst\n", degrees, sum / kMeshPoints, worst);
    EXPECT_LT(sum / kMeshPoints, 2.0) << degrees;
    EXPECT_LT(worst, 8.0) << degrees;
    const Region next = FaceMeshModel::nextRegion(turned->points, frame.width(), frame.height());
    EXPECT_NEAR(platform::vision::normalizeRadians(next.rotation - level.rotation) * 180 / std::numbers::pi, -degrees, 2.0);
  }
}

// The mesh graph the build writes beside the engine, its PRelu spelled out, gives the model's own
// points and presence to float rounding.
TEST(FaceMeshModelTest, TheExpandedGraphGivesTheModelsOwnOutputs) {
  ASSERT_TRUE(models().ready()) << models().detail;
  platform::vision::OnnxError error{};
  std::string detail;
  auto expanded = FaceMeshModel::open(files::applicationLibraryDirectory() / kExpandedFaceMeshModelFile, error, detail);
  ASSERT_TRUE(expanded) << detail;
  for (int index : {10, 130, 205}) {
    const auto frame = test::clipFrame(index);
    const auto planes = planesOf(frame);
    const auto fit = models().fitLargest(planes);
    ASSERT_TRUE(fit) << index;
    const Region region = FaceMeshModel::nextRegion(fit->points, frame.width(), frame.height());
    const auto original = models().mesh->fit(planes, region);
    const auto spelled = expanded->fit(planes, region);
    ASSERT_TRUE(original && spelled) << index;
    EXPECT_NEAR(spelled->presence, original->presence, 1e-4) << index;
    double worst = 0;
    for (std::size_t i = 0; i < kMeshPoints; ++i)
      worst = std::max({worst, std::abs(spelled->points[i].x - original->points[i].x), std::abs(spelled->points[i].y - original->points[i].y)});
    EXPECT_LT(worst, 0.01) << index;
  }
}

// The models are deterministic: on four frames of the sample clip the detector, the mesh cut from
// the largest face's levelled box and the blendshapes read from it give what an implementation of
// the pipeline written apart from this one gives (tests/platform/facekit/golden/make_golden.mjs,
// tests/README.md). The two sample the crops each in their own arithmetic, so the points agree to
// a fraction of a pixel and the scores to a few hundredths.
TEST(GoldenFramesTest, TheClipsFramesGiveWhatAnIndependentPipelineGives) {
  ASSERT_TRUE(models().ready()) << models().detail;
  const char* data = std::getenv("KANVEL_TEST_DATA_DIR");
  std::ifstream in(std::filesystem::path(data != nullptr ? data : "tests/data") / "facekit" / "golden-frames.json");
  ASSERT_TRUE(in) << "tests/data/facekit/golden-frames.json";
  const auto golden = nlohmann::json::parse(in);
  platform::vision::OnnxError error{};
  std::string detail;
  auto blendshapes = BlendshapeModel::open(modelsDirectory() / kBlendshapeModelFile, error, detail);
  ASSERT_TRUE(blendshapes) << detail;
  for (const auto& expected : golden["frames"]) {
    const int index = expected["index"];
    SCOPED_TRACE("frame " + std::to_string(index));
    const auto frame = test::clipFrame(index);
    const auto planes = planesOf(frame);
    const auto faces = models().detector->detect(planes);
    ASSERT_FALSE(faces.empty());
    const auto& face = *std::max_element(faces.begin(), faces.end(), [](const auto& a, const auto& b) { return a.width * a.height < b.width * b.height; });
    const auto& box = expected["face"]["box"];
    EXPECT_NEAR(face.score, expected["face"]["score"].get<double>(), 0.01);
    EXPECT_NEAR(face.xmin, box[0].get<double>(), 0.003);
    EXPECT_NEAR(face.ymin, box[1].get<double>(), 0.003);
    EXPECT_NEAR(face.width, box[2].get<double>(), 0.003);
    EXPECT_NEAR(face.height, box[3].get<double>(), 0.003);
    for (std::size_t k = 0; k < face.keypoints.size(); ++k) {
      EXPECT_NEAR(face.keypoints[k].x, expected["face"]["keypoints"][k][0].get<double>(), 0.003) << k;
      EXPECT_NEAR(face.keypoints[k].y, expected["face"]["keypoints"][k][1].get<double>(), 0.003) << k;
    }
    const Region region = platform::vision::squareLong(
        {face.xmin + face.width / 2, face.ymin + face.height / 2, face.width, face.height,
         platform::vision::rotationBetween(face.keypoints[0].x, face.keypoints[0].y, face.keypoints[1].x, face.keypoints[1].y, frame.width(),
                                           frame.height())},
        frame.width(), frame.height(), FaceMeshModel::kRegionScale);
    EXPECT_NEAR(region.rotation, expected["region"][4].get<double>(), 0.01);
    const auto fit = models().mesh->fit(planes, region);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->presence, expected["presence"].get<double>(), 0.01);
    double sum = 0, worst = 0;
    for (std::size_t i = 0; i < kMeshPoints; ++i) {
      const double miss = std::hypot(fit->points[i].x - expected["points"][i][0].get<double>(), fit->points[i].y - expected["points"][i][1].get<double>());
      sum += miss, worst = std::max(worst, miss);
    }
    std::printf("frame %d: mesh points %.3f px from the golden ones on average, %.3f at worst\n", index, sum / kMeshPoints, worst);
    EXPECT_LT(sum / kMeshPoints, 0.3);
    EXPECT_LT(worst, 1.5);
    const auto scores = blendshapes->scores(fit->points);
    ASSERT_TRUE(scores);
    double worstScore = 0;
    for (std::size_t b = 0; b < kModelBlendshapes; ++b) {
      worstScore = std::max(worstScore, std::abs((*scores)[b] - expected["blendshapes"][b].get<double>()));
      EXPECT_NEAR((*scores)[b], expected["blendshapes"][b].get<double>(), 0.05) << BlendshapeModel::names()[b];
    }
    std::printf("frame %d: blendshape scores within %.4f of the golden ones\n", index, worstScore);
  }
}

// The face kit's 51 names and the model's 52 meet one to one (the model's "_neutral" has no
// counterpart); each side is the subject's.
TEST(ExpressionCalibrationTest, EveryFaceKitNameHasItsOwnModelScore) {
  const auto& index = ExpressionCalibration::modelIndex();
  std::set<int> used(index.begin(), index.end());
  EXPECT_EQ(used.size(), index.size());
  for (std::size_t i = 0; i < index.size(); ++i) {
    ASSERT_GE(index[i], 1) << keys::kBlendshapeNames[i];
    ASSERT_LT(index[i], int(kModelBlendshapes)) << keys::kBlendshapeNames[i];
  }
  struct Case { keys::Blendshape shape; std::string_view model; };
  const Case cases[] = {{keys::eyeBlink_L, "eyeBlinkLeft"}, {keys::mouthSmile_R, "mouthSmileRight"}, {keys::jawOpen, "jawOpen"},
                        {keys::mouthLeft, "mouthLeft"}, {keys::cheekSquint_R, "cheekSquintRight"}, {keys::browInnerUp, "browInnerUp"}};
  for (const auto& c : cases) EXPECT_EQ(BlendshapeModel::names()[std::size_t(index[c.shape])], c.model);
}

// Scores read against the performer's rest in log-odds: a rest of any height reads 0, a departure
// inside its floor reads 0, a big one reads full, and the model's confident absences do not wander.
TEST(ExpressionCalibrationTest, ScoresReadFromThePerformersRest) {
  ExpressionCalibration calibration;
  ModelScores rest{};
  rest.fill(0.01f);
  const auto& index = ExpressionCalibration::modelIndex();
  // A cartoon's high brows read browInnerUp 0.98 at rest.
  rest[std::size_t(index[keys::browInnerUp])] = 0.98f;
  std::array<float, keys::kBlendshapeCount> out{};
  for (int i = 0; i < 100; ++i) out = calibration.apply(rest);
  for (std::size_t b = 0; b < out.size(); ++b) EXPECT_EQ(out[b], 0.0f) << keys::kBlendshapeNames[b];
  struct Case { keys::Blendshape shape; float score; float low, high; };
  const Case cases[] = {
      {keys::jawOpen, 0.5f, 0.9f, 1.0f},        // from 0.01 to 0.5: full
      {keys::jawOpen, 0.02f, 0.0f, 0.0f},       // to 0.02: inside the floor
      {keys::eyeBlink_L, 0.3f, 0.5f, 1.0f},     // a closing eye
      {keys::browInnerUp, 0.999f, 0.5f, 1.0f},  // brows raised higher still
      {keys::browInnerUp, 0.9f, 0.0f, 0.0f},    // lowered: that is browDown's to show
  };
  for (const auto& c : cases) {
    ExpressionCalibration fresh;
    for (int i = 0; i < 100; ++i) fresh.apply(rest);
    ModelScores now = rest;
    now[std::size_t(index[c.shape])] = c.score;
    for (int i = 0; i < 5; ++i) out = fresh.apply(now);
    EXPECT_GE(out[c.shape], c.low) << keys::kBlendshapeNames[c.shape] << " " << c.score;
    EXPECT_LE(out[c.shape], c.high) << keys::kBlendshapeNames[c.shape] << " " << c.score;
  }
  // Below the lowest score the model is sure the shape is absent: every such score reads the same.
  const double lowest = ExpressionCalibration::kLowestScore;
  EXPECT_EQ(ExpressionCalibration::logOdds(lowest / 10), ExpressionCalibration::logOdds(lowest / 100));
  EXPECT_LT(ExpressionCalibration::logOdds(lowest), ExpressionCalibration::logOdds(lowest * 2));
}

// The eye-look shapes of the eyes' angles, on the eye's full travel: the usual place reads 0, half
// the travel one way reads half on that way's shape alone, and a turn past the travel reads 1. The
// subject's left eye looks out toward the image's right, the right eye in.
TEST(EyeGazeTest, LookShapesReadTheEyesTravel) {
  const double side = EyeGaze::kFullTravelSideways, up = EyeGaze::kFullTravelUp, down = EyeGaze::kFullTravelDown;
  struct Case { const char* name; EyePair eyes; std::vector<std::pair<keys::Blendshape, float>> expected; };
  const Case cases[] = {
      {"straight", {}, {}},
      {"both toward the image's right by half", {{side / 2, 0}, {side / 2, 0}}, {{keys::eyeLookOut_L, 0.5f}, {keys::eyeLookIn_R, 0.5f}}},
      {"both toward the image's left, past the travel", {{-2 * side, 0}, {-2 * side, 0}}, {{keys::eyeLookIn_L, 1}, {keys::eyeLookOut_R, 1}}},
      {"up by half", {{0, up / 2}, {0, up / 2}}, {{keys::eyeLookUp_L, 0.5f}, {keys::eyeLookUp_R, 0.5f}}},
      {"the left eye down by a quarter", {{0, -down / 4}, {}}, {{keys::eyeLookDown_L, 0.25f}}},
  };
  const keys::Blendshape looks[] = {keys::eyeLookDown_L, keys::eyeLookDown_R, keys::eyeLookIn_L, keys::eyeLookIn_R,
                                    keys::eyeLookOut_L,  keys::eyeLookOut_R,  keys::eyeLookUp_L, keys::eyeLookUp_R};
  for (const auto& c : cases) {
    std::array<float, keys::kBlendshapeCount> shapes{};
    shapes.fill(0.3f);
    EyeGaze::writeLookShapes(c.eyes, shapes);
    for (auto look : looks) {
      float expected = 0;
      for (const auto& [shape, value] : c.expected) expected = shape == look ? value : expected;
      EXPECT_NEAR(shapes[look], expected, 1e-6) << c.name << " " << keys::kBlendshapeNames[look];
    }
    EXPECT_EQ(shapes[keys::eyeBlink_L], 0.3f) << "only the eye-look shapes are written";
  }
}

// Both eyes' one pitch: two seen eyes that agree on the way give the wider glance, two that
// disagree their mean by how well each is seen, a closed eye counts for nothing, and with neither
// eye seen the two count alike.
TEST(EyeGazeTest, BothEyesShareOnePitch) {
  struct Case { const char* name; double left, right, leftWeight, rightWeight, expected; };
  const Case cases[] = {{"both down", -0.04, -0.10, 3, 1, -0.10},
                        {"both up", 0.09, 0.02, 1, 2, 0.09},
                        {"disagreeing, seen alike", 0.04, -0.02, 1, 1, 0.01},
                        {"disagreeing, the left eye seen wider", 0.04, -0.02, 3, 1, 0.025},
                        {"the right eye closed", -0.04, -0.10, 1, 0, -0.04},
                        {"the left eye closed", 0.20, 0.06, 0, 2, 0.06},
                        {"neither seen", 0.10, 0.02, 0, 0, 0.06}};
  for (const auto& c : cases) {
    EyePair eyes;
    eyes.left.pitch = c.left, eyes.right.pitch = c.right;
    EXPECT_NEAR(EyeGaze::sharedPitch(eyes, c.leftWeight, c.rightWeight), c.expected, 1e-12) << c.name;
  }
}

// Where both eyes look down the lids close alike; a wink (one eye closed, the other open) stays one,
// and eyes that look ahead keep their own lids.
TEST(EyeLidsTest, ALookDownClosesBothLidsAlike) {
  struct Case { const char* name; LidPair lids; double lookDown; LidPair expected; };
  const Case cases[] = {{"looking ahead", {0.45, 0.10}, 0, {0.45, 0.10}},
                        {"looking down", {0.45, 0.10}, 0.30, {0.275, 0.275}},
                        {"glancing down a little", {0.45, 0.15}, 0.075, {0.375, 0.225}},
                        {"a blink while looking down", {0.95, 0.70}, 0.20, {0.825, 0.825}},
                        {"a wink while looking down", {0.05, 0.90}, 0.30, {0.05, 0.90}},
                        {"a gaze of no number", {0.45, 0.10}, std::nan(""), {0.45, 0.10}}};
  for (const auto& c : cases) {
    const LidPair got = EyeLids::withGaze(c.lids, c.lookDown);
    EXPECT_NEAR(got.left, c.expected.left, 1e-12) << c.name;
    EXPECT_NEAR(got.right, c.expected.right, 1e-12) << c.name;
  }
}

// A face narrowed on screen with no turn to explain it is widened back; one that a turn narrows is
// left as the model was trained to see it. Rolled, it is levelled.
TEST(FrontalMeshTest, UndoesANarrowingNoTurnExplainsAndLevelsTheEyes) {
  ASSERT_TRUE(models().ready()) << models().detail;
  const auto frame = test::clipFrame(130);
  const auto fit = models().fitLargest(planesOf(frame));
  ASSERT_TRUE(fit);
  const Mesh& face = fit->points;
  const auto& a = face[mesh::rightEyeOuter];
  const auto& b = face[mesh::leftEyeOuter];
  const double cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
  auto narrowed = [&](double share, double degrees) {
    Mesh out = face;
    const double r = degrees * std::numbers::pi / 180;
    for (auto& p : out) {
      const double x = (p.x - cx) * share, y = p.y - cy;
      p.x = cx + x * std::cos(r) - y * std::sin(r), p.y = cy + x * std::sin(r) + y * std::cos(r);
    }
    return out;
  };
  HeadPose frontal;
  HeadPose turned;
  turned.yaw = std::acos(0.64);
  const double width = std::abs(b.x - a.x);
  struct Case { const char* name; double share, roll; const HeadPose& pose; double expectedWidth; };
  const Case cases[] = {{"squeezed", 0.64, 0, frontal, width}, {"squeezed and rolled", 0.64, 20, frontal, width},
                        {"turned", 0.64, 0, turned, 0.64 * width}, {"as it was", 1, 0, frontal, width}};
  for (const auto& c : cases) {
    FrontalMesh frontalMesh;
    for (int i = 0; i < 30; ++i) frontalMesh.level(face, frontal);
    const Mesh seen = frontalMesh.level(narrowed(c.share, c.roll), c.pose);
    const auto& l = seen[mesh::rightEyeOuter];
    const auto& r = seen[mesh::leftEyeOuter];
    EXPECT_NEAR(r.x - l.x, c.expectedWidth, 0.01 * width) << c.name;
    EXPECT_NEAR(r.y, l.y, 0.01 * width) << c.name;
  }
}

TEST(ModelSessionTest, AMissingModelOrOneOfOtherShapesIsRefused) {
  using platform::vision::ModelSession;
  platform::vision::OnnxError error{};
  std::string detail;
  EXPECT_FALSE(ModelSession::open(modelsDirectory() / "missing.onnx", {"input", {1, 128, 128, 3}}, {}, error, detail));
  EXPECT_EQ(error, platform::vision::OnnxError::modelMissing);
  const auto detector = modelsDirectory() / platform::vision::kFaceDetectorModelFile;
  struct Case { const char* name; platform::vision::TensorSpec input; std::vector<platform::vision::TensorSpec> outputs; bool opens; };
  const Case cases[] = {
      {"as it is", {"input", {1, 128, 128, 3}}, {{"regressors", {1, 896, 16}}}, true},
      {"another size", {"input", {1, 256, 256, 3}}, {{"regressors", {1, 896, 16}}}, false},
      {"another input name", {"image", {1, 128, 128, 3}}, {{"regressors", {1, 896, 16}}}, false},
      {"an output it lacks", {"input", {1, 128, 128, 3}}, {{"landmarks", {1, 896, 16}}}, false},
  };
  for (const auto& c : cases) {
    const auto session = ModelSession::open(detector, c.input, c.outputs, error, detail);
    EXPECT_EQ(bool(session), c.opens) << c.name << ": " << detail;
    if (!c.opens) {
      EXPECT_EQ(error, platform::vision::OnnxError::shapeMismatch) << c.name;
    }
  }
}

TEST(FaceKitTrackerTest, MissingModelsAreReportedByName) {
  ModelFailure failure;
  const auto empty = std::filesystem::path(::testing::TempDir()) / "no-models-here";
  EXPECT_FALSE(FaceKitTracker::open(empty, failure));
  EXPECT_EQ(failure.file, empty / "face_detector.onnx");
  EXPECT_EQ(failure.problem, platform::vision::OnnxError::modelMissing);
  EXPECT_TRUE(FaceKitTracker::open(modelsDirectory(), failure)) << failure.file;
}

}  // namespace
}  // namespace kanvel::facekit

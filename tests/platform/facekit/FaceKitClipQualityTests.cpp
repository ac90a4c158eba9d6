// What a performer sees of the engine over the sample clip: a head pose that never flips or jumps,
// expressions that hold still on a still face, blinks on the frames where the eyes close, a mouth
// that opens when it opens and stays centred while it talks, a mirrored clip that turns the other
// way with the eyes swapped, and no expression at all from a still face moved about the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <numeric>
#include <filesystem>

#include <opencv2/core.hpp>

#include "platform/facekit/ClipRun.h"
#include "platform/facekit/MotionClip.h"
#include "platform/time/GLibClock.h"

namespace kanvel {
namespace {

using namespace test;
using facekit::keys::Blendshape;

FaceCVATracker::Configuration engineConfiguration() {
  auto configuration = FaceCVATracker::defaultConfiguration();
  configuration.keyProbePath = std::filesystem::path(::testing::TempDir()) / "facekit-quality-key-probe.txt";
  return configuration;
}

struct ClipFigures {
  int tracked = 0;
  int flips = 0;  // |yaw| or |roll| above 90 degrees
  double worstJump = 0;
  int jumpsOver20 = 0;
};

ClipFigures figuresOf(const std::vector<FrameReading>& readings) {
  ClipFigures figures;
  const FrameReading* previous = nullptr;
  for (const auto& reading : readings) {
    if (!reading.tracked) {
      previous = nullptr;
      continue;
    }
    ++figures.tracked;
    if (std::abs(reading.yaw) > 90 || std::abs(reading.roll) > 90) ++figures.flips;
    if (previous != nullptr) {
      const double jump = std::max({std::abs(reading.yaw - previous->yaw), std::abs(reading.pitch - previous->pitch),
                                    std::abs(reading.roll - previous->roll)});
      figures.worstJump = std::max(figures.worstJump, jump);
      figures.jumpsOver20 += jump > 20;
    }
    previous = &reading;
  }
  return figures;
}

class FaceKitClipQualityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    frames = new std::vector<cv::Mat>(allLumaFrames());
    tracker = new FaceCVATracker(engineConfiguration(), time::GLibClock::shared());
    FaceCVAError error;
    bootstrapped = tracker->bootstrap(&error);
    bootError = error.description;
    if (bootstrapped && !frames->empty()) {
      clip = new std::vector<FrameReading>(run(*frames, false));
    }
  }
  static void TearDownTestSuite() {
    delete clip;
    delete tracker;
    delete frames;
    clip = nullptr, tracker = nullptr, frames = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(bootstrapped) << bootError;
    ASSERT_GT(frames->size(), 200u) << "the sample clip is missing: " << kSampleClip;
  }

  // The clip's first face, (212, 182) 141 x 140 in its 720 x 528 frames, seeds the run; a gap in
  // time before it restarts the engine's tracking.
  static std::vector<FrameReading> run(const std::vector<cv::Mat>& sequence, bool mirrored) {
    const cv::Mat& first = sequence.front();
    const double x = mirrored ? first.cols - kFirstFace.x - kFirstFace.width : kFirstFace.x;
    time += 100;
    return runFrames(*tracker, sequence, seedBox(first, x, kFirstFace.y, kFirstFace.width, kFirstFace.height), time);
  }

  static inline const cv::Rect kFirstFace{212, 182, 141, 140};
  static inline std::vector<cv::Mat>* frames = nullptr;
  static inline std::vector<FrameReading>* clip = nullptr;
  static inline FaceCVATracker* tracker = nullptr;
  static inline bool bootstrapped = false;
  static inline std::string bootError;
  static inline double time = 0;
};

TEST_F(FaceKitClipQualityTest, HeadPoseNeitherFlipsNorJumpsOverTheClip) {
  const auto figures = figuresOf(*clip);
  std::printf("clip: tracked %d of %zu, flips %d, jumps over 20 deg %d, worst jump %.1f deg\n", figures.tracked, clip->size(),
              figures.flips, figures.jumpsOver20, figures.worstJump);
  EXPECT_GT(figures.tracked, int(clip->size()) * 9 / 10);
  EXPECT_EQ(figures.flips, 0);
  EXPECT_LE(figures.worstJump, 20.0);
}

TEST_F(FaceKitClipQualityTest, MirroredClipTurnsTheOtherWayWithTheEyesSwapped) {
  std::vector<cv::Mat> mirrored;
  for (const auto& frame : *frames) {
    cv::Mat flipped;
    cv::flip(frame, flipped, 1);
    mirrored.push_back(flipped);
  }
  const auto mirror = run(mirrored, true);
  std::vector<double> yaw, mirroredYaw, left, mirroredRight, right, mirroredLeft;
  for (std::size_t i = 0; i < clip->size(); ++i) {
    if (!(*clip)[i].tracked || !mirror[i].tracked) continue;
    yaw.push_back((*clip)[i].yaw), mirroredYaw.push_back(mirror[i].yaw);
    left.push_back((*clip)[i].blendshapes[facekit::keys::eyeBlink_L]);
    right.push_back((*clip)[i].blendshapes[facekit::keys::eyeBlink_R]);
    mirroredLeft.push_back(mirror[i].blendshapes[facekit::keys::eyeBlink_L]);
    mirroredRight.push_back(mirror[i].blendshapes[facekit::keys::eyeBlink_R]);
  }
  const double yawCorrelation = correlation(yaw, mirroredYaw);
  const double leftToRight = correlation(left, mirroredRight), rightToLeft = correlation(right, mirroredLeft);
  std::printf("mirrored: %zu frames in both, yaw correlation %.3f, blink L~mirrored R %.3f, R~mirrored L %.3f\n", yaw.size(),
              yawCorrelation, leftToRight, rightToLeft);
  EXPECT_GT(yaw.size(), clip->size() * 9 / 10);
  EXPECT_LE(yawCorrelation, -0.95);
  EXPECT_GE(leftToRight, 0.8);
  EXPECT_GE(rightToLeft, 0.8);
}

// Frames where both eyes are shut (three blinks and a long closure with the head tilted), and open
// frames of the same passages. The clip opens wide-eyed, so the relaxed eyes of frames 14-23 read
// as a slight closing (up to a third) against that first rest; they are not named here.
TEST_F(FaceKitClipQualityTest, BlinksOnTheClosedEyeFramesOnly) {
  const int closedFrames[] = {29, 31, 78, 172};
  const int openFrames[] = {39, 47, 179, 190, 212};
  for (int index : closedFrames) {
    const auto& reading = (*clip)[index];
    ASSERT_TRUE(reading.tracked) << index;
    std::printf("closed frame %d: blink L %.2f R %.2f\n", index, reading.blendshapes[facekit::keys::eyeBlink_L],
                reading.blendshapes[facekit::keys::eyeBlink_R]);
    EXPECT_GE(reading.blendshapes[facekit::keys::eyeBlink_L], 0.5f) << index;
    EXPECT_GE(reading.blendshapes[facekit::keys::eyeBlink_R], 0.5f) << index;
  }
  for (int index : openFrames) {
    const auto& reading = (*clip)[index];
    ASSERT_TRUE(reading.tracked) << index;
    std::printf("open frame %d: blink L %.2f R %.2f\n", index, reading.blendshapes[facekit::keys::eyeBlink_L],
                reading.blendshapes[facekit::keys::eyeBlink_R]);
    EXPECT_LE(reading.blendshapes[facekit::keys::eyeBlink_L], 0.2f) << index;
    EXPECT_LE(reading.blendshapes[facekit::keys::eyeBlink_R], 0.2f) << index;
  }
}

// One frame two hundred times over with sensor-like noise: nothing the performer did changes, so
// nothing the engine reports may move.
TEST_F(FaceKitClipQualityTest, StillFaceHoldsStill) {
  const cv::Mat& still = (*frames)[130];
  cv::RNG rng(20240601);
  std::vector<cv::Mat> noisy;
  for (int i = 0; i < 200; ++i) {
    cv::Mat noise(still.size(), CV_16SC1);
    rng.fill(noise, cv::RNG::NORMAL, 0, 2);
    cv::Mat sum;
    cv::add(still, noise, sum, cv::noArray(), CV_8UC1);
    noisy.push_back(sum);
  }
  time += 100;
  const auto readings = runFrames(*tracker, noisy, seedBox(still, 410, 194, 150, 151), time);
  // The first frames settle the tracking box and the expression baseline.
  const std::vector<FrameReading> settled(readings.begin() + 20, readings.end());
  for (const auto& reading : settled) ASSERT_TRUE(reading.tracked);
  std::vector<double> yaw, pitch, roll;
  double worstStep = 0;
  for (std::size_t i = 0; i < settled.size(); ++i) {
    yaw.push_back(settled[i].yaw), pitch.push_back(settled[i].pitch), roll.push_back(settled[i].roll);
    if (i > 0) {
      worstStep = std::max({worstStep, std::abs(double(settled[i].yaw - settled[i - 1].yaw)),
                            std::abs(double(settled[i].pitch - settled[i - 1].pitch)),
                            std::abs(double(settled[i].roll - settled[i - 1].roll))});
    }
  }
  std::printf("still face: angle SD yaw %.2f pitch %.2f roll %.2f deg, worst step %.2f deg\n", standardDeviation(yaw),
              standardDeviation(pitch), standardDeviation(roll), worstStep);
  EXPECT_LE(standardDeviation(yaw), 0.15);
  EXPECT_LE(standardDeviation(pitch), 0.15);
  EXPECT_LE(standardDeviation(roll), 0.15);
  EXPECT_LT(worstStep, 3.0);
  double worstSD = 0;
  for (std::size_t b = 0; b < facekit::keys::kBlendshapeNames.size(); ++b) {
    std::vector<double> values;
    double low = 1, high = 0;
    for (const auto& reading : settled) {
      values.push_back(reading.blendshapes[b]);
      low = std::min(low, double(reading.blendshapes[b])), high = std::max(high, double(reading.blendshapes[b]));
    }
    const double sd = standardDeviation(values);
    worstSD = std::max(worstSD, sd);
    if (sd >= 0.01) std::printf("still face: %s SD %.3f range %.2f..%.2f\n", facekit::keys::kBlendshapeNames[b].data(), sd, low, high);
    EXPECT_LT(sd, 0.03) << facekit::keys::kBlendshapeNames[b];
  }
  std::printf("still face: worst blendshape SD %.3f\n", worstSD);
}

// The passages where someone talks: the woman (39-57), the man turned about 25 degrees away
// (99-153), then facing the camera (201-227, 240-256). Their mouths open and close straight.
TEST_F(FaceKitClipQualityTest, TalkingKeepsTheMouthCentred) {
  const std::pair<int, int> passages[] = {{39, 57}, {99, 153}, {201, 227}, {240, 256}};
  int frames = 0, centred = 0;
  double worst = 0;
  for (const auto& [first, last] : passages) {
    for (int i = first; i <= last; ++i) {
      const auto& reading = (*clip)[std::size_t(i)];
      if (!reading.tracked) continue;
      const double shift = std::abs(reading.blendshapes[facekit::keys::mouthLeft] - reading.blendshapes[facekit::keys::mouthRight]);
      ++frames, centred += shift <= 0.3, worst = std::max(worst, shift);
    }
  }
  std::printf("talking: |mouthLeft - mouthRight| <= 0.3 in %d of %d frames, worst %.2f\n", centred, frames, worst);
  EXPECT_GT(frames, 100);
  EXPECT_GE(centred, frames * 9 / 10);
}

// The floors that keep geometry from opening the mouth leave a real opening its reading.
TEST_F(FaceKitClipQualityTest, OpenMouthsOpenTheJawAndClosedOnesDoNot) {
  for (int index : {54, 90, 105, 108}) {
    ASSERT_TRUE((*clip)[std::size_t(index)].tracked) << index;
    EXPECT_GE((*clip)[std::size_t(index)].blendshapes[facekit::keys::jawOpen], 0.4f) << index;
  }
  for (int index : {36, 138, 162, 237}) {
    ASSERT_TRUE((*clip)[std::size_t(index)].tracked) << index;
    EXPECT_LE((*clip)[std::size_t(index)].blendshapes[facekit::keys::jawOpen], 0.1f) << index;
  }
}

cv::Matx33d rotation(double yawDegrees, double pitchDegrees, double rollDegrees) {
  const double d = std::numbers::pi / 180, y = yawDegrees * d, p = pitchDegrees * d, r = rollDegrees * d;
  return cv::Matx33d(std::cos(y), 0, std::sin(y), 0, 1, 0, -std::sin(y), 0, std::cos(y)) *
         cv::Matx33d(1, 0, 0, 0, std::cos(p), -std::sin(p), 0, std::sin(p), std::cos(p)) *
         cv::Matx33d(std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r), 0, 0, 0, 1);
}

// Yaw, pitch and roll of R = Ry(yaw) Rx(pitch) Rz(roll), degrees, as the engine reports them.
cv::Vec3d angles(const cv::Matx33d& m) {
  return cv::Vec3d(std::atan2(m(0, 2), m(2, 2)), std::asin(std::clamp(-m(1, 2), -1.0, 1.0)), std::atan2(m(1, 0), m(1, 1))) *
         (180 / std::numbers::pi);
}

// A neutral face with its mouth closed, held, squeezed, panned, rolled and zoomed (MotionClip.h):
// the engine reports the motion as head motion and no expression. Rolling the picture turns the
// head about the camera's axis; zooming and panning it do not roll the head.
TEST_F(FaceKitClipQualityTest, PictureMotionOfAStillFaceReadsNoExpression) {
  // The man facing the camera (frame 237) and the woman turned about 20 degrees (frame 36), each
  // with the points' extent in the frame and a size that makes the face about 140 pixels wide.
  struct Case { int frame; cv::Rect face; double scale; };
  const Case cases[] = {{237, {265, 191, 253, 196}, 0.55}, {36, {206, 218, 128, 93}, 1.3}};
  for (const auto& c : cases) {
    const cv::Mat& still = (*frames)[std::size_t(c.frame)];
    MotionClipPlan plan;
    plan.scale = c.scale;
    const auto motion = motionClip(still, {c.face.x + c.face.width / 2.0, c.face.y + c.face.height / 2.0}, 100, plan);
    std::vector<cv::Mat> lumas;
    for (const auto& m : motion) lumas.push_back(m.luma);
    const double width = c.face.width * c.scale, height = c.face.height * c.scale;
    time += 100;
    const auto readings = runFrames(*tracker, lumas, seedBox(still, (still.cols - width) / 2, (still.rows - height) / 2, width, height), time);
    // The first frames settle the tracking box and the baselines; the rest of the still part is the rest.
    constexpr int kSettled = 20;
    std::vector<double> yaw, pitch, roll;
    for (int i = kSettled; i < plan.still; ++i) {
      ASSERT_TRUE(readings[std::size_t(i)].tracked) << c.frame << " frame " << i;
      yaw.push_back(readings[std::size_t(i)].yaw), pitch.push_back(readings[std::size_t(i)].pitch), roll.push_back(readings[std::size_t(i)].roll);
    }
    const double mean[3] = {std::accumulate(yaw.begin(), yaw.end(), 0.0) / double(yaw.size()),
                            std::accumulate(pitch.begin(), pitch.end(), 0.0) / double(pitch.size()),
                            std::accumulate(roll.begin(), roll.end(), 0.0) / double(roll.size())};
    std::printf("frame %d held: angle SD yaw %.3f pitch %.3f roll %.3f deg\n", c.frame, standardDeviation(yaw), standardDeviation(pitch),
                standardDeviation(roll));
    EXPECT_LE(standardDeviation(yaw), 0.15) << c.frame;
    EXPECT_LE(standardDeviation(pitch), 0.15) << c.frame;
    EXPECT_LE(standardDeviation(roll), 0.15) << c.frame;
    const cv::Matx33d rest = rotation(mean[0], mean[1], mean[2]);

    std::array<float, 51> worst{};
    cv::Vec3d worstMiss(0, 0, 0);
    for (std::size_t i = kSettled; i < readings.size(); ++i) {
      const auto& reading = readings[i];
      ASSERT_TRUE(reading.tracked) << c.frame << " frame " << i;
      for (std::size_t b = 0; b < worst.size(); ++b) worst[b] = std::max(worst[b], reading.blendshapes[b]);
      // A squeeze is no rigid motion; it has no pose to follow.
      if (motion[i].squeeze != 1) continue;
      const cv::Vec3d expected = angles(rotation(0, 0, motion[i].roll) * rest);
      const cv::Vec3d got(reading.yaw, reading.pitch, reading.roll);
      // A pan moves the face across the view; how far that turns the head depends on what the fit
      // makes of a picture that shows no more of one side of the face than before, so a pan is
      // held to its roll only.
      for (int k = motion[i].pan != 0 ? 2 : 0; k < 3; ++k) worstMiss[k] = std::max(worstMiss[k], std::abs(got[k] - expected[k]));
    }
    std::printf("frame %d moved: worst miss of the motion yaw %.1f pitch %.1f roll %.1f deg\n", c.frame, worstMiss[0], worstMiss[1],
                worstMiss[2]);
    EXPECT_LE(worstMiss[2], 3.0) << c.frame;
    EXPECT_LE(worstMiss[0], 4.5) << c.frame;
    EXPECT_LE(worstMiss[1], 4.5) << c.frame;
    for (std::size_t b = 0; b < worst.size(); ++b) {
      const auto name = facekit::keys::kBlendshapeNames[b];
      if (worst[b] >= 0.1f) std::printf("frame %d moved: %s up to %.2f\n", c.frame, name.data(), worst[b]);
      const bool blink = b == facekit::keys::eyeBlink_L || b == facekit::keys::eyeBlink_R;
      EXPECT_LE(worst[b], b == facekit::keys::jawOpen ? 0.15f : blink ? 0.3f : 0.25f) << c.frame << " " << name;
    }
  }
}

}  // namespace
}  // namespace kanvel

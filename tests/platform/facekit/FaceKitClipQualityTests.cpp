// What a performer sees of the engine over the sample clip: a head pose that never flips or jumps,
// expressions that hold still on a still face, blinks on the frames where the eyes close, and a
// mirrored clip that turns the other way with the eyes swapped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include <opencv2/core.hpp>

#include "platform/facekit/ClipRun.h"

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
    tracker = new FaceCVATracker(engineConfiguration());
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
  EXPECT_LT(standardDeviation(yaw), 1.0);
  EXPECT_LT(standardDeviation(pitch), 1.0);
  EXPECT_LT(standardDeviation(roll), 1.0);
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

}  // namespace
}  // namespace kanvel

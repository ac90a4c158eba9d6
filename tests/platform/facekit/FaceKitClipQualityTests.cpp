// What a performer sees of the engine over the sample clip: a head pose that never flips or jumps
// (on the clip and on mirrored, half-size and rolled copies of it), expressions that hold still on a
// still face, blinks on the frames where the eyes close, a mouth that opens when it opens and stays
// centred while it talks, nearly every blendshape taking part, a mirrored clip that turns the other
// way with the eyes swapped, and no expression from a still face moved about the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <filesystem>
#include <numeric>
#include <set>
#include <string>
#include <string_view>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "outputs/vts/VTubeStudioParameterMapper.h"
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
  int flips = 0;  // any angle beyond 90 degrees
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
    if (std::abs(reading.yaw) > 90 || std::abs(reading.pitch) > 90 || std::abs(reading.roll) > 90) ++figures.flips;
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

// The clip's frames as decoded pictures (BGR), for the tests that change them before the camera
// would see them.
std::vector<cv::Mat> clipPictures() {
  std::vector<cv::Mat> pictures;
  cv::VideoCapture capture(kSampleClip);
  for (cv::Mat picture; capture.read(picture);) pictures.push_back(picture.clone());
  return pictures;
}

class FaceKitClipQualityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    frames = new std::vector<Nv12Frame>(allFrames());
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
  static std::vector<FrameReading> run(const std::vector<Nv12Frame>& sequence, bool mirrored) {
    const Nv12Frame& first = sequence.front();
    const double x = mirrored ? first.width() - kFirstFace.x - kFirstFace.width : kFirstFace.x;
    time += 100;
    return runFrames(*tracker, sequence, seedBox(first, x, kFirstFace.y, kFirstFace.width, kFirstFace.height), time);
  }

  static inline const cv::Rect kFirstFace{212, 182, 141, 140};
  static std::vector<FrameReading> settledStillFace();
  // A photograph of a real face, mouth closed (tests/data/facekit/README.md).
  static std::string neutralFace() {
    const char* data = std::getenv("KANVEL_TEST_DATA_DIR");
    return std::string(data != nullptr ? data : "tests/data") + "/facekit/neutral-face.png";
  }
  // A run with no seed at all: the engine finds the face itself.
  static std::vector<FrameReading> search(const std::vector<Nv12Frame>& sequence) {
    time += 100;
    return runFrames(*tracker, sequence, std::nullopt, time);
  }

  static inline std::vector<Nv12Frame>* frames = nullptr;
  static inline std::vector<FrameReading>* clip = nullptr;
  static inline FaceCVATracker* tracker = nullptr;
  static inline bool bootstrapped = false;
  static inline std::string bootError;
  static inline double time = 0;
};

// No angle beyond 90 degrees and no step between frames of more than 20 (the clip's frames are 42 ms
// apart, so the 60 Hz output steps by less still), on the clip as it is and on copies of it that a
// camera could deliver: mirrored, at half the size, and rolled by 15 degrees.
TEST_F(FaceKitClipQualityTest, HeadPoseNeitherFlipsNorJumpsOnTheClipAndItsCopies) {
  const auto pictures = clipPictures();
  ASSERT_EQ(pictures.size(), frames->size());
  struct Copy { const char* name; cv::Mat (*make)(const cv::Mat&); };
  const Copy copies[] = {
      {"as it is", [](const cv::Mat& p) { return p; }},
      {"mirrored", [](const cv::Mat& p) { cv::Mat out; cv::flip(p, out, 1); return out; }},
      {"half size", [](const cv::Mat& p) { cv::Mat out; cv::resize(p, out, cv::Size(p.cols / 2, p.rows / 2), 0, 0, cv::INTER_AREA); return out; }},
      {"rolled 15 degrees", [](const cv::Mat& p) {
         cv::Mat out;
         cv::warpAffine(p, out, cv::getRotationMatrix2D(cv::Point2f(p.cols / 2.0f, p.rows / 2.0f), 15, 1.0), p.size(), cv::INTER_LINEAR,
                        cv::BORDER_REPLICATE);
         return out;
       }},
  };
  for (const auto& copy : copies) {
    std::vector<Nv12Frame> sequence;
    for (const auto& picture : pictures) sequence.push_back(testing::nv12Of(copy.make(picture)));
    const auto readings = search(sequence);
    const auto figures = figuresOf(readings);
    std::printf("%s: tracked %d of %zu, beyond 90 deg %d, jumps over 20 deg %d, worst jump %.1f deg\n", copy.name, figures.tracked,
                readings.size(), figures.flips, figures.jumpsOver20, figures.worstJump);
    EXPECT_GT(figures.tracked, int(readings.size()) * 9 / 10) << copy.name;
    EXPECT_EQ(figures.flips, 0) << copy.name;
    EXPECT_LE(figures.worstJump, 20.0) << copy.name;
  }
}

TEST_F(FaceKitClipQualityTest, MirroredClipTurnsTheOtherWayWithTheEyesSwapped) {
  std::vector<Nv12Frame> mirrored;
  for (const auto& frame : *frames) mirrored.push_back(testing::mirrored(frame));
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

// The model's scores are made relative to the performer: an eye the clip's characters close all
// the way reads a full blink, though the model itself gives their closed eyes only about 0.5.
TEST_F(FaceKitClipQualityTest, BothBlinksReachFullClosure) {
  float left = 0, right = 0;
  for (const auto& reading : *clip) {
    if (!reading.tracked) continue;
    left = std::max(left, reading.blendshapes[facekit::keys::eyeBlink_L]);
    right = std::max(right, reading.blendshapes[facekit::keys::eyeBlink_R]);
  }
  std::printf("blinks reach L %.2f R %.2f\n", left, right);
  EXPECT_GE(left, 0.9f);
  EXPECT_GE(right, 0.9f);
}

// Frame 130 two hundred times over with sensor-like noise, after the first 20 frames, which settle
// the tracking box and the expression baseline.
std::vector<FrameReading> FaceKitClipQualityTest::settledStillFace() {
  const cv::Mat still = clipPictures().at(130);
  cv::RNG rng(20240601);
  std::vector<Nv12Frame> noisy;
  for (int i = 0; i < 200; ++i) {
    cv::Mat noise(still.size(), CV_16SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 2);
    cv::Mat sum;
    cv::add(still, noise, sum, cv::noArray(), CV_8UC3);
    noisy.push_back(testing::nv12Of(sum));
  }
  time += 100;
  const auto readings = runFrames(*tracker, noisy, seedBox(noisy.front(), 410, 194, 150, 151), time);
  return {readings.begin() + 20, readings.end()};
}

// VTube Studio's four eye inputs of a reading, as an injection carries them.
std::array<float, 4> eyeInputs(const FrameReading& reading) {
  TrackingSnapshot snapshot;
  for (std::size_t b = 0; b < facekit::keys::kBlendshapeNames.size(); ++b)
    snapshot.blendshapes.push_back({std::string(facekit::keys::kBlendshapeNames[b]), reading.blendshapes[b]});
  std::array<float, 4> inputs{};
  const char* ids[] = {"EyeLeftX", "EyeLeftY", "EyeRightX", "EyeRightY"};
  for (std::size_t i = 0; i < inputs.size(); ++i) inputs[i] = vts::VTubeStudioParameterMapper::rawValue(ids[i], snapshot, false).value();
  return inputs;
}

// One frame two hundred times over with sensor-like noise: nothing the performer did changes, so
// nothing the engine reports may move.
TEST_F(FaceKitClipQualityTest, StillFaceHoldsStill) {
  const std::vector<FrameReading> settled = settledStillFace();
  for (const auto& reading : settled) ASSERT_TRUE(reading.tracked);
  std::vector<double> yaw, pitch, roll, eyeYaw, eyePitch;
  double worstStep = 0;
  for (std::size_t i = 0; i < settled.size(); ++i) {
    yaw.push_back(settled[i].yaw), pitch.push_back(settled[i].pitch), roll.push_back(settled[i].roll);
    eyeYaw.push_back(settled[i].leftEyeYaw), eyePitch.push_back(settled[i].leftEyePitch);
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
  // The eyes' angles come from the irises, which hold steadier on a still face than the model's
  // eye-look scores (on this frame 0.13 to 0.30 degrees against 0.35 to 0.42 before smoothing).
  std::printf("still face: eye SD yaw %.2f pitch %.2f deg\n", standardDeviation(eyeYaw), standardDeviation(eyePitch));
  EXPECT_LE(standardDeviation(eyeYaw), 0.5);
  EXPECT_LE(standardDeviation(eyePitch), 0.5);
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

// VTube Studio takes its eye inputs' +-1 for the eye's edge and reads (lookIn - lookOut) x 1.5: on
// ARKit's scale, where the eye's full travel reads 1, the clip's glances (up to 22 degrees sideways)
// stay inside it, which they did on 89 % of the frames when the performer's own widest glance was
// the scale. Each injection carries the latest frame's values, so the frames' share is the
// injections'.
TEST_F(FaceKitClipQualityTest, GlancesStayInsideTheEyeInputsOfVTubeStudio) {
  int inputs = 0, inside = 0;
  std::vector<float> leftX;
  for (const auto& reading : *clip) {
    if (!reading.tracked) continue;
    const auto eyes = eyeInputs(reading);
    for (float v : eyes) ++inputs, inside += std::abs(v) <= 1.0f;
    leftX.push_back(eyes[0]);
  }
  ASSERT_GT(leftX.size(), 250u);
  std::sort(leftX.begin(), leftX.end());
  const double share = double(inside) / inputs;
  std::printf("eye inputs inside +-1: %.1f %% of %d; EyeLeftX 5th %.2f median %.2f 95th %.2f\n", share * 100, inputs,
              leftX[leftX.size() * 5 / 100], leftX[leftX.size() / 2], leftX[leftX.size() * 95 / 100]);
  EXPECT_GE(share, 0.95);
  EXPECT_LE(std::abs(leftX[leftX.size() / 2]), 0.1f);
  // Glances still move them: the inputs are not pinned near 0.
  EXPECT_GE(leftX[leftX.size() * 95 / 100] - leftX[leftX.size() * 5 / 100], 0.5f);
}

// A still gaze reads near 0 on all four inputs, frame after frame.
TEST_F(FaceKitClipQualityTest, AStillGazeReadsNearZero) {
  float worst = 0;
  for (const auto& reading : settledStillFace()) {
    ASSERT_TRUE(reading.tracked);
    for (float v : eyeInputs(reading)) worst = std::max(worst, std::abs(v));
  }
  std::printf("still gaze: eye inputs within +-%.3f\n", worst);
  EXPECT_LE(worst, 0.1f);
}

// The passages where someone talks: the woman (39-57), the man turned about 25 degrees away
// (99-153), then facing the camera (201-227, 240-256).
constexpr std::pair<int, int> kTalking[] = {{39, 57}, {99, 153}, {201, 227}, {240, 256}};

// Where they talk straight (the woman, the man facing the camera until his lopsided smile from
// frame 240 on), the mouth opens and closes without shifting sideways. The blendshape model reads
// the turned man's widest openings (frames 126-131, 147-153) as mouthRight, up to 0.33 of its own.
TEST_F(FaceKitClipQualityTest, TalkingStraightKeepsTheMouthCentred) {
  int frames = 0, centred = 0;
  double worst = 0;
  for (const auto& [first, last] : {std::pair{39, 57}, std::pair{201, 227}}) {
    for (int i = first; i <= last; ++i) {
      const auto& reading = (*clip)[std::size_t(i)];
      if (!reading.tracked) continue;
      const double shift = std::abs(reading.blendshapes[facekit::keys::mouthLeft] - reading.blendshapes[facekit::keys::mouthRight]);
      ++frames, centred += shift <= 0.3, worst = std::max(worst, shift);
    }
  }
  std::printf("talking: |mouthLeft - mouthRight| <= 0.3 in %d of %d frames, worst %.2f\n", centred, frames, worst);
  EXPECT_GT(frames, 40);
  EXPECT_GE(centred, frames * 9 / 10);
}

// The floors that keep geometry from opening the mouth leave a real opening its reading. The
// woman's mouth opens for three frames (53-55); the smoothing puts its peak on the last.
TEST_F(FaceKitClipQualityTest, OpenMouthsOpenTheJawAndClosedOnesDoNot) {
  for (int index : {55, 90, 105, 108}) {
    ASSERT_TRUE((*clip)[std::size_t(index)].tracked) << index;
    EXPECT_GE((*clip)[std::size_t(index)].blendshapes[facekit::keys::jawOpen], 0.35f) << index;
  }
  for (int index : {36, 138, 162, 237}) {
    ASSERT_TRUE((*clip)[std::size_t(index)].tracked) << index;
    EXPECT_LE((*clip)[std::size_t(index)].blendshapes[facekit::keys::jawOpen], 0.1f) << index;
  }
}

// While they talk, the mouth opens far enough to read on an avatar: the model's own jawOpen on
// these characters stays under 0.1 on most talking frames, which an avatar shows as a mouth that
// barely moves.
TEST_F(FaceKitClipQualityTest, TheJawOpensWhileTheyTalk) {
  std::vector<double> jaw;
  for (const auto& [first, last] : kTalking) {
    for (int i = first; i <= last; ++i) {
      if ((*clip)[std::size_t(i)].tracked) jaw.push_back((*clip)[std::size_t(i)].blendshapes[facekit::keys::jawOpen]);
    }
  }
  ASSERT_GT(jaw.size(), 100u);
  std::sort(jaw.begin(), jaw.end());
  const double p95 = jaw[jaw.size() * 95 / 100];
  std::printf("talking: jawOpen 95th percentile %.2f over %zu frames\n", p95, jaw.size());
  EXPECT_GE(p95, 0.35);
}

// A blendshape takes part when it takes at least 20 distinct values (in the whole percent the
// outputs send) over a range of at least 0.1. The model gives these characters no sneer, no
// cheek squint and no cheek puff.
TEST_F(FaceKitClipQualityTest, NearlyEveryBlendshapeTakesPart) {
  std::vector<std::string_view> moving, still;
  for (std::size_t b = 0; b < facekit::keys::kBlendshapeNames.size(); ++b) {
    std::set<long> values;
    float low = 1, high = 0;
    for (const auto& reading : *clip) {
      if (!reading.tracked) continue;
      values.insert(std::lround(reading.blendshapes[b] * 100));
      low = std::min(low, reading.blendshapes[b]), high = std::max(high, reading.blendshapes[b]);
    }
    (values.size() >= 20 && high - low >= 0.1f ? moving : still).push_back(facekit::keys::kBlendshapeNames[b]);
  }
  std::string list;
  for (auto name : still) list += std::string(name) + " ";
  std::printf("blendshapes: %zu of %zu take part; not: %s\n", moving.size(), facekit::keys::kBlendshapeNames.size(), list.c_str());
  EXPECT_GE(moving.size(), 45u) << "not: " << list;
  for (auto wanted : {"eyeWide_L", "eyeWide_R", "jawForward"}) {
    EXPECT_NE(std::find(moving.begin(), moving.end(), wanted), moving.end()) << wanted;
  }
}

// The eyes turn up and down together: a glance down (the man's at 204-228, his turned glance at
// 99-117) reads on both eyes' eyeLookDown, each over a range of at least 0.1 across the clip, and
// the two move together frame by frame; a glance up (the man's at 123-153) likewise on eyeLookUp.
// Read one eye at a time, one eye read its glances down at under a third of the other's (a range
// under 0.1) and its glances up as much as the other's twice.
TEST_F(FaceKitClipQualityTest, AGlanceShowsInBothEyes) {
  using facekit::keys::Blendshape;
  struct Pair { const char* name; Blendshape left, right; };
  for (const auto& [name, leftShape, rightShape] : {Pair{"eyeLookDown", facekit::keys::eyeLookDown_L, facekit::keys::eyeLookDown_R},
                                                     Pair{"eyeLookUp", facekit::keys::eyeLookUp_L, facekit::keys::eyeLookUp_R}}) {
    std::vector<double> left, right;
    for (const auto& reading : *clip) {
      if (!reading.tracked) continue;
      left.push_back(reading.blendshapes[leftShape]), right.push_back(reading.blendshapes[rightShape]);
    }
    ASSERT_GT(left.size(), 250u);
    const double leftRange = *std::max_element(left.begin(), left.end()) - *std::min_element(left.begin(), left.end());
    const double rightRange = *std::max_element(right.begin(), right.end()) - *std::min_element(right.begin(), right.end());
    const double r = correlation(left, right);
    std::set<long> steps;
    for (double v : left) steps.insert(std::lround(v * 100));
    std::printf("%s: range left %.2f right %.2f, correlation %.2f, %zu whole percents\n", name, leftRange, rightRange, r, steps.size());
    EXPECT_GE(leftRange, 0.1) << name;
    EXPECT_GE(rightRange, 0.1) << name;
    EXPECT_GE(r, 0.95) << name;
  }
  // The glance down itself, on the frames where he looks down.
  for (int i = 207; i <= 222; ++i) {
    const auto& reading = (*clip)[std::size_t(i)];
    ASSERT_TRUE(reading.tracked) << i;
    EXPECT_GE(reading.blendshapes[facekit::keys::eyeLookDown_L], 0.1f) << i;
    EXPECT_GE(reading.blendshapes[facekit::keys::eyeLookDown_R], 0.1f) << i;
  }
}

// A real performer (tests/data/footage/selfie_webcam.mp4, 640 x 360) talks, glances down at her
// hands and back and blinks now and then. Her glances down read on both eyes, and a look down is no
// wink: where both eyes look down, the lids lower with the gaze and close alike. One eye's eyeBlink
// beyond the other's by 0.1 is what an avatar shows as that eye's own blink.
TEST_F(FaceKitClipQualityTest, APerformersLookDownIsNoWink) {
  const char* data = std::getenv("KANVEL_TEST_DATA_DIR");
  cv::VideoCapture capture(std::string(data != nullptr ? data : "tests/data") + "/footage/selfie_webcam.mp4");
  std::vector<Nv12Frame> sequence;
  for (cv::Mat picture; capture.read(picture);) sequence.push_back(testing::nv12Of(picture));
  ASSERT_GT(sequence.size(), 200u);
  const auto readings = search(sequence);
  using facekit::keys::Blendshape;
  auto value = [](const FrameReading& r, Blendshape b) { return double(r.blendshapes[b]); };
  std::vector<double> downLeft, downRight;
  int lookingDown = 0, oneEyed = 0, blinks = 0;
  double worst = 0;
  for (const auto& r : readings) {
    if (!r.tracked) continue;
    downLeft.push_back(value(r, facekit::keys::eyeLookDown_L)), downRight.push_back(value(r, facekit::keys::eyeLookDown_R));
    const double difference = std::abs(value(r, facekit::keys::eyeBlink_L) - value(r, facekit::keys::eyeBlink_R));
    blinks += std::min(value(r, facekit::keys::eyeBlink_L), value(r, facekit::keys::eyeBlink_R)) >= 0.5;
    if (std::min(downLeft.back(), downRight.back()) < 0.15) continue;
    ++lookingDown;
    oneEyed += difference >= 0.1;
    worst = std::max(worst, difference);
  }
  ASSERT_GT(downLeft.size(), 200u);
  const double leftRange = *std::max_element(downLeft.begin(), downLeft.end()) - *std::min_element(downLeft.begin(), downLeft.end());
  const double rightRange = *std::max_element(downRight.begin(), downRight.end()) - *std::min_element(downRight.begin(), downRight.end());
  std::printf("performer: %zu frames tracked; eyeLookDown range left %.2f right %.2f, correlation %.2f; looking down on %d, "
              "lids apart by 0.1 or more on %d of them (worst %.2f); both eyes closed on %d frames\n",
              downLeft.size(), leftRange, rightRange, correlation(downLeft, downRight), lookingDown, oneEyed, worst, blinks);
  EXPECT_GE(leftRange, 0.1);
  EXPECT_GE(rightRange, 0.1);
  EXPECT_GE(correlation(downLeft, downRight), 0.95);
  EXPECT_GE(lookingDown, 10);
  EXPECT_EQ(oneEyed, 0);
  // Her blinks still close both eyes.
  EXPECT_GE(blinks, 1);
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

// A still face with its mouth closed, held, squeezed, panned, rolled and zoomed (MotionClip.h):
// the engine reports the motion as head motion and no expression. Rolling the picture turns the
// head about the camera's axis; zooming and panning it do not roll the head. The photograph is of
// a real face; the clip's are the man facing the camera (frame 237) and the woman turned about 20
// degrees (frame 36). What the picture alone moves may show a little, but on hardly a frame as an
// open jaw or as any other half-made expression.
TEST_F(FaceKitClipQualityTest, PictureMotionOfAStillFaceReadsNoExpression) {
  const auto pictures = clipPictures();
  const cv::Mat photograph = cv::imread(neutralFace());
  ASSERT_FALSE(photograph.empty()) << neutralFace();
  // Each picture with the face's middle in it and a scale that makes the face about 140 pixels wide
  // in the clip's 720 x 528 frames.
  struct Case { const char* name; cv::Mat picture; cv::Point2d face; double scale; };
  const Case cases[] = {{"photograph", photograph, {180, 150}, 0.95},
                        {"frame 237", pictures.at(237), {391.5, 289}, 0.55},
                        {"frame 36", pictures.at(36), {270, 264.5}, 1.3}};
  const cv::Size size(720, 528);
  for (const auto& c : cases) {
    MotionClipPlan plan;
    plan.scale = c.scale;
    const auto motion = motionClip(c.picture, c.face, 100, size, plan);
    std::vector<Nv12Frame> sequence;
    for (const auto& m : motion) sequence.push_back(m.frame);
    const auto readings = search(sequence);
    // The first frames settle the tracking region and the baselines; the rest of the still part is the rest.
    constexpr int kSettled = 20;
    std::vector<double> yaw, pitch, roll;
    for (int i = kSettled; i < plan.still; ++i) {
      ASSERT_TRUE(readings[std::size_t(i)].tracked) << c.name << " frame " << i;
      yaw.push_back(readings[std::size_t(i)].yaw), pitch.push_back(readings[std::size_t(i)].pitch), roll.push_back(readings[std::size_t(i)].roll);
    }
    const double mean[3] = {std::accumulate(yaw.begin(), yaw.end(), 0.0) / double(yaw.size()),
                            std::accumulate(pitch.begin(), pitch.end(), 0.0) / double(pitch.size()),
                            std::accumulate(roll.begin(), roll.end(), 0.0) / double(roll.size())};
    std::printf("%s held: angle SD yaw %.3f pitch %.3f roll %.3f deg\n", c.name, standardDeviation(yaw), standardDeviation(pitch),
                standardDeviation(roll));
    EXPECT_LE(standardDeviation(yaw), 0.15) << c.name;
    EXPECT_LE(standardDeviation(pitch), 0.15) << c.name;
    EXPECT_LE(standardDeviation(roll), 0.15) << c.name;
    const cv::Matx33d rest = rotation(mean[0], mean[1], mean[2]);

    std::array<float, 51> worst{};
    std::array<int, 51> overHalf{};
    int jawOverThird = 0, moved = 0;
    cv::Vec3d worstMiss(0, 0, 0);
    for (std::size_t i = kSettled; i < readings.size(); ++i) {
      const auto& reading = readings[i];
      ASSERT_TRUE(reading.tracked) << c.name << " frame " << i;
      ++moved;
      for (std::size_t b = 0; b < worst.size(); ++b) {
        worst[b] = std::max(worst[b], reading.blendshapes[b]);
        overHalf[b] += reading.blendshapes[b] > 0.5f;
      }
      jawOverThird += reading.blendshapes[facekit::keys::jawOpen] > 0.3f;
      // A squeeze is no rigid motion; it has no pose to follow.
      if (motion[i].squeeze != 1) continue;
      const cv::Vec3d expected = angles(rotation(0, 0, motion[i].roll) * rest);
      const cv::Vec3d got(reading.yaw, reading.pitch, reading.roll);
      // A pan moves the face across the view; how far that turns the head depends on what the fit
      // makes of a picture that shows no more of one side of the face than before, so a pan is
      // held to its roll only.
      for (int k = motion[i].pan != 0 ? 2 : 0; k < 3; ++k) worstMiss[k] = std::max(worstMiss[k], std::abs(got[k] - expected[k]));
    }
    std::printf("%s moved: worst miss of the motion yaw %.1f pitch %.1f roll %.1f deg; jawOpen over 0.3 on %d of %d frames\n", c.name,
                worstMiss[0], worstMiss[1], worstMiss[2], jawOverThird, moved);
    EXPECT_LE(worstMiss[2], 3.0) << c.name;
    EXPECT_LE(worstMiss[0], 4.5) << c.name;
    EXPECT_LE(worstMiss[1], 4.5) << c.name;
    // The jaw open on under one frame in a hundred, any other shape half made on no more.
    EXPECT_LT(jawOverThird * 100, moved) << c.name;
    for (std::size_t b = 0; b < worst.size(); ++b) {
      const auto name = facekit::keys::kBlendshapeNames[b];
      if (worst[b] >= 0.1f) std::printf("%s moved: %s up to %.2f, over 0.5 on %d frames\n", c.name, name.data(), worst[b], overHalf[b]);
      EXPECT_LE(overHalf[b] * 100, moved) << c.name << " " << name;
    }
  }
}

}  // namespace
}  // namespace kanvel

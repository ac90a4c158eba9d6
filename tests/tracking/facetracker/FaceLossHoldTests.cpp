#include "tracking/facetracker/FaceLossHold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kanvel {
namespace {

const BlendshapeNameList kNames =
    std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"eyeBlink_L", "jawOpen"});

FaceCVATrackedFaceResult smilingFace(float yaw) {
  FaceCVATrackedFaceResult face;
  face.valid = true;
  face.blendshapes = {0.25f, 0.5f};
  face.angleYaw = yaw;
  face.rectWidth = face.rectHeight = 0.3f;
  // A small turn about the vertical axis, so the pose is not the identity and is frozen.
  face.poseRotation = {0.995f, 0, 0.0998f, 0, 1, 0, -0.0998f, 0, 0.995f};
  return face;
}

FaceLossFrame seen(float yaw) { return {smilingFace(yaw), FrameStatus::tracking, FaceSource::faceKit, 1}; }
FaceLossFrame missed() { return {std::nullopt, FrameStatus::noTrackedFace, FaceSource::faceKit, 0}; }

// One step of a replay: the frame, the media time, and what the published snapshot must show.
struct Step {
  FaceLossFrame frame;
  double now;
  bool holding;
  int64_t tracked;
  std::string status;
  float jawOpen;
  float yaw;
};

void replay(FaceLossHold& hold, const std::vector<Step>& steps) {
  TrackingSnapshot published;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    TrackingSnapshot next = published;
    next.trackedFaceCount = step.frame.trackedCount;
    next.faceSource = std::string(faceSourceText(step.frame.source));
    published = hold.resolve(published, next, step.frame, kNames, step.now);
    EXPECT_EQ(published.isHoldingLastFrame, step.holding) << "step " << i;
    EXPECT_EQ(published.trackedFaceCount, step.tracked) << "step " << i;
    EXPECT_EQ(published.status, step.status) << "step " << i;
    ASSERT_EQ(published.blendshapes.size(), kNames->size()) << "step " << i;
    EXPECT_FLOAT_EQ(published.blendshapes[1].value, step.jawOpen) << "step " << i;
    EXPECT_FLOAT_EQ(published.angleYaw, step.yaw) << "step " << i;
  }
}

TEST(FaceLossHold, GraceThenHoldThenReleaseAfterTheHoldTime) {
  FaceLossHold hold;
  hold.setHoldSeconds(0.5);
  replay(hold, {
                   {seen(0.2f), 0.00, false, 1, "Tracking (FaceKit)", 0.5f, 0.2f},
                   {missed(), 0.03, false, 1, "Tracking (FaceKit)", 0.5f, 0.2f},  // grace: still tracked
                   {missed(), 0.06, false, 1, "Tracking (FaceKit)", 0.5f, 0.2f},
                   {missed(), 0.10, true, 0, "Holding last frame", 0.5f, 0.2f},   // third miss: hold
                   {missed(), 0.59, true, 0, "Holding last frame", 0.5f, 0.2f},
                   {missed(), 0.61, false, 0, "No tracked face", 0.0f, 0.0f},     // 0.51 s held: release
                   {missed(), 0.70, false, 0, "No tracked face", 0.0f, 0.0f},     // no new hold after it
               });
}

TEST(FaceLossHold, AFaceReturningDuringTheHoldMustBeSeenFourTimesAndKeepsTheFrozenPoseUntilThen) {
  FaceLossHold hold;
  hold.setHoldSeconds(5);
  replay(hold, {
                   {seen(0.2f), 0.0, false, 1, "Tracking (FaceKit)", 0.5f, 0.2f},
                   {missed(), 0.1, false, 1, "Tracking (FaceKit)", 0.5f, 0.2f},
                   {missed(), 0.2, false, 1, "Tracking (FaceKit)", 0.5f, 0.2f},
                   {missed(), 0.3, true, 0, "Holding last frame", 0.5f, 0.2f},
                   {seen(0.7f), 0.4, true, 0, "Holding last frame", 0.5f, 0.2f},  // expressions move, the pose stays
                   {seen(0.7f), 0.5, true, 0, "Holding last frame", 0.5f, 0.2f},
                   {seen(0.7f), 0.6, true, 0, "Holding last frame", 0.5f, 0.2f},
                   {seen(0.7f), 0.7, false, 1, "Tracking (FaceKit)", 0.5f, 0.7f},  // fourth sighting ends it
               });
}

TEST(FaceLossHold, NoHoldWithoutAFaceBeforeAndAZeroHoldReleasesAtOnce) {
  FaceLossHold hold;
  hold.setHoldSeconds(0);
  replay(hold, {
                   {missed(), 0.0, false, 0, "No tracked face", 0.0f, 0.0f},
                   {seen(0.3f), 0.1, false, 1, "Tracking (FaceKit)", 0.5f, 0.3f},
                   {missed(), 0.2, false, 1, "Tracking (FaceKit)", 0.5f, 0.3f},
                   {missed(), 0.3, false, 1, "Tracking (FaceKit)", 0.5f, 0.3f},
                   {missed(), 0.4, false, 0, "No tracked face", 0.0f, 0.0f},
               });
}

TEST(FaceLossHold, HoldSecondsAreClamped) {
  struct Case {
    double given;
    double held;
  };
  const Case cases[] = {{-1, 0}, {0.75, 0.75}, {31, 30}, {std::nan(""), 30}};
  for (const auto& c : cases) {
    FaceLossHold hold;
    hold.setHoldSeconds(c.given);
    EXPECT_DOUBLE_EQ(hold.holdSeconds(), c.held) << c.given;
  }
}

TEST(FaceLossHold, StatusTexts) {
  struct Case {
    FrameStatus status;
    FaceSource source;
    std::string shown;
    std::string held;
  };
  const Case cases[] = {
      {FrameStatus::tracking, FaceSource::vision, "Tracking (Vision)", "Holding last frame"},
      {FrameStatus::noTrackedFace, FaceSource::none, "No tracked face", "Holding last frame"},
      {FrameStatus::processFailed, FaceSource::faceKit, "Process failed", "Process failed (holding)"},
      {FrameStatus::waitingForEngine, FaceSource::none, "Waiting for AppleCVA", "Waiting for AppleCVA (holding)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frameStatusText(c.status, c.source), c.shown);
    EXPECT_EQ(holdingStatusText(c.shown), c.held);
    EXPECT_EQ(holdingStatusText(c.held), c.held) << "held twice";
  }
}

}  // namespace
}  // namespace kanvel

/*
 * Checks when VRMBridgePush tells the page to pull a new frame and which frame then lies in the
 * shared buffers. A fake clock moves time by hand, and the callback records each call, so the
 * tests can count pulls and see scheduled flushes. Face frames that come too soon, or before the
 * model is ready, wait and are replaced by newer ones; hand frames in the same position are
 * dropped.
 */
#include "stage/VRMBridgePush.h"

#include "platform/time/FakeClock.h"
#include "stage/VRMBridgeCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace kanvel;

namespace {

// Only the tongue weight differs between these snapshots, so reading it back from the buffer tells
// which of them was sent.
TrackingSnapshot faceWithTongue(float tongue) {
  TrackingSnapshot s;
  s.tongueOut = tongue;
  return s;
}

HandTrackingSnapshot handsAt(int64_t width) {
  HandTrackingSnapshot s;
  s.imageWidth = width;
  s.imageHeight = 480;
  return s;
}

// Call it only after a push: until then the buffer pointer is null.
float tongueOf(const SharedBridgeBytes& frame) {
  float value = 0;
  std::memcpy(&value, frame->data() + 72 + 4 * 51, 4);  // the host is little-endian, as the frame
  return value;
}

// The push is declared after the clock, the buffers and the list it uses, so it is built after
// them and destroyed before them.
struct PushFixture : ::testing::Test {
  time::FakeClock clock;
  VRMBridgeBuffers buffers;
  std::vector<std::string> calls;
  VRMBridgePush push{clock, buffers, [this](const std::string& call) { calls.push_back(call); }};
  const time::Seconds interval = VRMBridgePush::kMinimumInterval;

  int pulls(const char* call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
};

}  // namespace

TEST_F(PushFixture, IdenticalFramesArePushedOnce) {
  push.setModelReady(true);
  push.apply(faceWithTongue(0.5f));
  // Two intervals pass, so the second frame is held back for being equal and not for coming too
  // soon.
  clock.advance(interval * 2);
  push.apply(faceWithTongue(0.5f));
  EXPECT_EQ(pulls(VRMBridgePush::kPullTrackingCall), 1);
  EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(PushFixture, ThreeFramesInOneIntervalSendOnlyTheLastOneIntervalAfterThePush) {
  push.setModelReady(true);
  push.apply(faceWithTongue(0.1f));
  ASSERT_EQ(pulls(VRMBridgePush::kPullTrackingCall), 1);
  const time::MonotonicTime firstPush = clock.monotonicNow();

  clock.advance(interval / 4);
  push.apply(faceWithTongue(0.2f));
  clock.advance(interval / 4);
  push.apply(faceWithTongue(0.3f));
  clock.advance(interval / 4);
  push.apply(faceWithTongue(0.4f));
  EXPECT_EQ(pulls(VRMBridgePush::kPullTrackingCall), 1);
  EXPECT_FLOAT_EQ(tongueOf(buffers.tracking()), 0.1f);
  EXPECT_EQ(clock.pendingCount(), 1u) << "one flush, rescheduled";
  // The flush is due one interval after the push, not after the newest frame; otherwise a steady
  // stream of frames would keep putting it off.
  EXPECT_NEAR(time::seconds(clock.nextDue()), time::seconds(firstPush + interval), 1e-9);

  clock.advance(interval);
  EXPECT_EQ(pulls(VRMBridgePush::kPullTrackingCall), 2);
  EXPECT_FLOAT_EQ(tongueOf(buffers.tracking()), 0.4f);
  EXPECT_FALSE(push.hasPendingTracking());
}

TEST_F(PushFixture, WhileTheModelLoadsTheNewestFaceWaitsAndHandsAreDropped) {
  push.apply(faceWithTongue(0.1f));
  push.apply(faceWithTongue(0.2f));
  push.applyHands(handsAt(640), false);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(buffers.tracking(), nullptr);
  EXPECT_EQ(buffers.hands(), nullptr);

  push.setModelReady(true);
  EXPECT_EQ(calls, std::vector<std::string>{VRMBridgePush::kPullTrackingCall});
  EXPECT_FLOAT_EQ(tongueOf(buffers.tracking()), 0.2f);
  EXPECT_EQ(buffers.hands(), nullptr) << "hands are never queued";
}

TEST_F(PushFixture, HandsTooSoonAreDroppedWithoutAFlush) {
  push.setModelReady(true);
  push.applyHands(handsAt(640), false);
  clock.advance(interval / 2);
  push.applyHands(handsAt(1280), false);
  EXPECT_EQ(pulls(VRMBridgePush::kPullHandsCall), 1);
  EXPECT_EQ(clock.pendingCount(), 0u);
  clock.advance(interval);
  EXPECT_EQ(pulls(VRMBridgePush::kPullHandsCall), 1) << "the dropped frame never comes back";
  push.applyHands(handsAt(1280), false);
  EXPECT_EQ(pulls(VRMBridgePush::kPullHandsCall), 2);
  // 1280 is 0x500 with the low byte 0, and 640 is 0x280 with the low byte 0x80, so this byte tells
  // the two widths apart.
  EXPECT_EQ(buffers.hands()->at(8), 1280 & 0xff);
}

TEST_F(PushFixture, AMirrorChangeSendsTheSameFrameAgain) {
  push.setModelReady(true);
  push.applyHands(handsAt(640), false);
  push.apply(faceWithTongue(0.5f));
  clock.advance(interval * 2);
  // The test relies on the push starting out mirrored, so that false is a change. The change has
  // to make it forget the last frames sent, or the equal bytes below would be held back.
  push.setMirror(false);
  push.apply(faceWithTongue(0.5f));  // symmetric: the same bytes either way
  push.applyHands(handsAt(640), false);
  EXPECT_EQ(pulls(VRMBridgePush::kPullTrackingCall), 2);
  EXPECT_EQ(pulls(VRMBridgePush::kPullHandsCall), 2);
}

TEST_F(PushFixture, ABridgeReadNeverClearsTheBuffers) {
  push.setModelReady(true);
  push.apply(faceWithTongue(0.5f));
  const SharedBridgeBytes first = buffers.tracking();
  EXPECT_EQ(*buffers.tracking(), *first);
  EXPECT_EQ(first->size(), VRMBridgeCodec::kTrackingFrameSize);
}

TEST(VRMBridgePush, DestroyedPushCancelsItsFlush) {
  time::FakeClock clock;
  VRMBridgeBuffers buffers;
  int calls = 0;
  {
    VRMBridgePush push(clock, buffers, [&](const std::string&) { ++calls; });
    push.setModelReady(true);
    push.apply(faceWithTongue(0.1f));
    push.apply(faceWithTongue(0.2f));
    EXPECT_EQ(clock.pendingCount(), 1u);
  }
  // The second frame left a flush pending when the push was destroyed. Moving past its due time
  // would run it if it were still scheduled, and calls would become 2. This holds as long as the
  // interval is shorter than a second.
  clock.advance(time::Seconds(1));
  EXPECT_EQ(calls, 1);
}

/*
 * Checks the binary frames that VRMBridgeCodec builds from face and hand snapshots. Each frame is
 * made in two steps: a prepare call applies the mirroring, then an encode call lays out the bytes.
 * The golden test compares whole frames with stored files, and the others read single fields at
 * fixed byte offsets through the small readers below. Those offsets are written out here as
 * numbers, so a change of the layout has to be made in the tests as well as in the golden files.
 */
#include "stage/BridgeGoldenCases.h"
#include "stage/VRMBridgeCodec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

using namespace kanvel;

namespace {

// Builds the value from its highest byte down, so the result does not depend on the byte order of
// the host. The bytes 00 00 80 3F give 0x3F800000, which is 1.0. at() throws past the end, so a
// short frame fails the test.
float f32At(const BridgeBytes& bytes, std::size_t offset) {
  uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | bytes.at(offset + static_cast<std::size_t>(i));
  return std::bit_cast<float>(bits);
}

uint16_t u16At(const BridgeBytes& bytes, std::size_t offset) {
  return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

// The weights start at byte 72, four bytes each. Index 51, the last of 52, lies at 72 + 204 = 276
// and ends the frame at 280.
float weightAt(const BridgeBytes& frame, std::size_t index) { return f32At(frame, 72 + 4 * index); }

// KANVEL_TEST_DATA_DIR must be set, as a path cannot be made from a null pointer. A file that
// cannot be opened gives empty bytes, which the golden test reports before it compares.
BridgeBytes goldenFile(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(std::getenv("KANVEL_TEST_DATA_DIR")) / "stage" / name;
  std::ifstream in(path, std::ios::binary);
  return BridgeBytes(std::istreambuf_iterator<char>(in), {});
}

BridgeBytes encodeFace(const TrackingSnapshot& s, bool mirrored) {
  return VRMBridgeCodec::encodeTracking(VRMBridgeCodec::preparedTracking(s, mirrored));
}

}  // namespace

TEST(VRMBridgeCodec, FramesMatchTheGoldenFilesByteForByte) {
  for (const auto& c : stage_golden::goldenCases()) {
    const BridgeBytes golden = goldenFile(c.file);
    ASSERT_FALSE(golden.empty()) << c.file;
    EXPECT_EQ(c.encode(), golden) << c.file;
  }
}

TEST(VRMBridgeCodec, AnEmptySnapshotIsTheIdentityFrameWithOnlyTheTongue) {
  TrackingSnapshot empty;
  empty.tongueOut = 0.25f;
  // Without a rotation and a translation the encoder has to fall back to the identity and to
  // zeros.
  empty.poseRotation.clear();
  empty.poseTranslation.clear();
  const BridgeBytes frame = encodeFace(empty, false);
  ASSERT_EQ(frame.size(), 280u);
  EXPECT_EQ(std::string(frame.begin(), frame.begin() + 4), "VRMT");
  EXPECT_EQ(u16At(frame, 4), 1);
  EXPECT_EQ(u16At(frame, 6), 0);
  EXPECT_EQ((std::vector<float>{f32At(frame, 8), f32At(frame, 12), f32At(frame, 16), f32At(frame, 20)}),
            (std::vector<float>{0, 0, 0, 1}));
  for (std::size_t offset = 24; offset < 56; offset += 4) EXPECT_EQ(f32At(frame, offset), 0.0f) << offset;
  EXPECT_EQ(u16At(frame, 68), 52);
  for (std::size_t i = 0; i < 51; ++i) EXPECT_EQ(weightAt(frame, i), 0.0f) << i;
  EXPECT_EQ(weightAt(frame, 51), 0.25f);
}

TEST(VRMBridgeCodec, TranslationAndRectangleDoNotDependOnTracking) {
  TrackingSnapshot s = stage_golden::faceSnapshot();
  s.trackedFaceCount = 0;
  const BridgeBytes frame = encodeFace(s, false);
  // Setting the face count to 0 clears the other flag bits, while the translation and the
  // rectangle are still written.
  EXPECT_EQ(u16At(frame, 6), 4) << "only the rectangle bit";
  EXPECT_EQ(f32At(frame, 20), 1.0f) << "head is the identity while not tracked";
  EXPECT_EQ(f32At(frame, 24), 0.05f);
  // Width times height of the face rectangle, 0.25 * 0.40 = 0.1. The snapshot measures the
  // rectangle from the bottom, so its top edge in the frame is 1 - 0.20 - 0.40 = 0.4.
  EXPECT_FLOAT_EQ(f32At(frame, 36), 0.25f * 0.40f);
  EXPECT_FLOAT_EQ(f32At(frame, 44), 1 - 0.20f - 0.40f) << "top-left origin";
}

TEST(VRMBridgeCodec, WeightsAreScaledAndClamped) {
  struct Case { float in; float out; };
  // 57 is taken as a percentage and becomes 0.57, but 1.2 and 1.5 are taken as slightly too large
  // fractions and clamped to 1, not divided by 100. NaN must come out as 1, so it never reaches
  // the frame.
  const Case cases[] = {{57.0f, 0.57f}, {1.2f, 1.0f}, {-0.1f, 0.0f}, {std::nanf(""), 1.0f}, {-300.0f, 0.0f},
                        {1.5f, 1.0f}, {0.3f, 0.3f}, {std::numeric_limits<float>::infinity(), 1.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(VRMBridgeCodec::normalizedWeight(c.in), c.out) << c.in;
}

TEST(VRMBridgeCodec, MirroringSwapsSidesRectangleAndTranslation) {
  const TrackingSnapshot s = stage_golden::faceSnapshot();
  const BridgeBytes plain = encodeFace(s, false);
  const BridgeBytes mirrored = encodeFace(s, true);
  EXPECT_FLOAT_EQ(weightAt(plain, 4), 0.57f);     // eyeBlinkLeft
  EXPECT_FLOAT_EQ(weightAt(mirrored, 11), 0.57f);  // lands on eyeBlinkRight
  EXPECT_FLOAT_EQ(weightAt(mirrored, 4), 0.25f);
  EXPECT_FLOAT_EQ(weightAt(mirrored, 32), 0.125f) << "mouthLeft becomes mouthRight";
  // The mirrored left edge is the distance of the old right edge from the other side: 1 - 0.30 -
  // 0.25 = 0.45.
  EXPECT_FLOAT_EQ(f32At(mirrored, 40), 1 - 0.30f - 0.25f);
  EXPECT_EQ(f32At(mirrored, 24), -0.05f);
  // A mirrored head turns the other way: x and w keep their sign, y and z change it.
  EXPECT_FLOAT_EQ(f32At(mirrored, 8), f32At(plain, 8));
  EXPECT_FLOAT_EQ(f32At(mirrored, 12), -f32At(plain, 12));
  EXPECT_FLOAT_EQ(f32At(mirrored, 16), -f32At(plain, 16));
  EXPECT_FLOAT_EQ(f32At(mirrored, 20), f32At(plain, 20));
}

TEST(VRMBridgeCodec, HeadIsAUnitQuaternionInSceneAxesOnEveryBranch) {
  // Identity (trace branch), then 180 degrees about x, y and z before the scene flip: each lands on
  // another branch of the conversion.
  struct Case { std::vector<float> rotation; std::vector<float> expected; };
  // The expected values are x, y, z, w. The scene flip is itself a half turn about x, so the
  // identity becomes (1, 0, 0, 0) and the half turn about x cancels to the identity. A quaternion
  // and its negative are the same rotation, but the test fixes the positive one. All four matrices
  // are diagonal, so mixing up rows and columns would not show here.
  const Case cases[] = {
      {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0}},
      {{1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, 0, 0, 1}},
      {{-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0, 1, 0}},
      {{-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    TrackingSnapshot s;
    s.trackedFaceCount = 1;
    s.poseRotation = c.rotation;
    const BridgeBytes frame = encodeFace(s, false);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(f32At(frame, 8 + 4 * i), c.expected[i], 1e-6) << i;
  }
}

TEST(VRMBridgeCodec, HandsFrameLengthsAndFallbacks) {
  const BridgeBytes withPose = VRMBridgeCodec::encodeHands(VRMBridgeCodec::preparedHands(stage_golden::handsSnapshot(true), false));
  const BridgeBytes withoutPose = VRMBridgeCodec::encodeHands(VRMBridgeCodec::preparedHands(stage_golden::handsSnapshot(false), false));
  // A 20-byte header, 764 bytes for each hand and 928 for the pose: 2476 in all, or 1548 without
  // the pose. Within a hand, three lists start at 8, 260 and 512, each 252 bytes long, which is 21
  // points of three floats.
  EXPECT_EQ(withPose.size(), 20u + 2 * 764 + 928);
  EXPECT_EQ(withoutPose.size(), 20u + 2 * 764);
  EXPECT_EQ(u16At(withPose, 6), 2 | 4);
  EXPECT_EQ(u16At(withoutPose, 6), 2);
  EXPECT_EQ(u16At(withPose, 16), 2);
  // The left hand's image points divide by the image size; the right hand's crop points by 224.
  EXPECT_FLOAT_EQ(f32At(withPose, 20 + 260), 600.0f / 1280.0f);
  EXPECT_FLOAT_EQ(f32At(withPose, 20 + 764 + 260), 120.0f / 224.0f);
  EXPECT_EQ(withPose[20 + 5], 1) << "left world list is complete";
  EXPECT_EQ(withPose[20 + 764 + 5], 0) << "right world list is short";
  EXPECT_EQ(f32At(withPose, 20 + 764 + 512 + 12 * 10), 0.0f) << "missing world points are zeros";

  HandTrackingSnapshot short33 = stage_golden::handsSnapshot(true);
  // One point fewer than the full 33 drops the whole pose block; the list is not filled up.
  short33.pose.normalized.resize(32);
  EXPECT_EQ(VRMBridgeCodec::encodeHands(VRMBridgeCodec::preparedHands(short33, false)).size(), 20u + 2 * 764);
}

TEST(VRMBridgeCodec, MirroredHandsAndPoseSwapSides) {
  const HandTrackingSnapshot s = stage_golden::handsSnapshot(true);
  const BridgeBytes plain = VRMBridgeCodec::encodeHands(VRMBridgeCodec::preparedHands(s, false));
  const BridgeBytes mirrored = VRMBridgeCodec::encodeHands(VRMBridgeCodec::preparedHands(s, true));
  EXPECT_EQ(mirrored[20 + 4], 1) << "the left hand is sent as a right hand";
  EXPECT_FLOAT_EQ(f32At(mirrored, 20 + 260), 1 - 600.0f / 1280.0f);
  EXPECT_FLOAT_EQ(f32At(mirrored, 20 + 512), -f32At(plain, 20 + 512));
  EXPECT_FLOAT_EQ(f32At(mirrored, 20 + 8), f32At(plain, 20 + 8)) << "crop landmarks stay";

  // The pose block comes after both hands, at 1548. After its first 4 bytes come 33 points of 16
  // bytes, so the world points start at 4 + 528 = 532, and 33 of those at 12 bytes end at 928.
  const std::size_t pose = 20 + 2 * 764;
  auto normalizedX = [&](const BridgeBytes& f, std::size_t i) { return f32At(f, pose + 4 + 16 * i); };
  auto visibility = [&](const BridgeBytes& f, std::size_t i) { return f32At(f, pose + 4 + 16 * i + 12); };
  auto worldX = [&](const BridgeBytes& f, std::size_t i) { return f32At(f, pose + 532 + 12 * i); };
  EXPECT_FLOAT_EQ(normalizedX(mirrored, 0), 1 - normalizedX(plain, 0)) << "the nose stays in place";
  EXPECT_FLOAT_EQ(normalizedX(mirrored, 11), 1 - normalizedX(plain, 12));
  EXPECT_FLOAT_EQ(visibility(mirrored, 11), visibility(plain, 12));
  EXPECT_FLOAT_EQ(worldX(mirrored, 1), -worldX(plain, 4));
  // Padding comes before mirroring: padded entries swap in like measured ones.
  EXPECT_FLOAT_EQ(worldX(mirrored, 30), -worldX(plain, 29));
  // Points 29 and 30 change places, so 29 now holds the zero that padded entry 30. If that zero is
  // negated it becomes -0, which still compares equal.
  EXPECT_EQ(worldX(mirrored, 29), 0.0f);
  EXPECT_FLOAT_EQ(visibility(mirrored, 32), visibility(plain, 31));
  EXPECT_EQ(visibility(mirrored, 31), 0.0f);
}

#include "outputs/vmc/OSCEncoder.h"

#include "outputs/NameChangeFrames.h"
#include "outputs/vmc/VMCBlendFrame.h"
#include "outputs/vmc/VMCBlendFrameEncoder.h"
#include "outputs/vmc/VMCHeadBone.h"
#include "outputs/vmc/VMCTestSupport.h"

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <gtest/gtest.h>

namespace kanvel {
namespace {

TEST(OSCEncoder, MatchesTheGoldenMessagesByteForByte) {
  struct Case {
    const char* golden;
    std::string address;
    std::vector<OSCEncoder::Arg> args;
    size_t size;
  } cases[] = {
      {"blend-jawopen-0.5", "/VMC/Ext/Blend/Val", {std::string("JawOpen"), 0.5f}, 36},
      {"blend-mouthsmileleft-0.85", "/VMC/Ext/Blend/Val", {std::string("MouthSmileLeft"), 0.85f}, 44},
      {"apply", "/VMC/Ext/Blend/Apply", {}, 28},
      {"bone-head-rest", "/VMC/Ext/Bone/Pos", {std::string("Head"), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}, 68},
  };
  for (const auto& c : cases) {
    const auto expected = testing::readHexGolden(c.golden);
    ASSERT_EQ(expected.size(), c.size) << c.golden;
    EXPECT_EQ(OSCEncoder::message(c.address, c.args), expected) << c.golden;
  }
}

TEST(OSCEncoder, StringsArePaddedWithOneToFourZeroBytes) {
  struct Case {
    std::string text;
    size_t size;
  } cases[] = {{"", 4}, {"a", 4}, {"abc", 4}, {"abcd", 8}, {"JawOpen", 8}, {"EyeBlinkLeft", 16},
               {"MouthSmileLeft", 16}, {"ü", 4}};
  for (const auto& c : cases) {
    const auto bytes = OSCEncoder::oscString(c.text);
    ASSERT_EQ(bytes.size(), c.size) << c.text;
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + c.text.size()), c.text);
    for (size_t i = c.text.size(); i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << c.text << " at " << i;
  }
}

TEST(OSCEncoder, FloatsAreBigEndianSinglePrecision) {
  struct Case {
    float value;
    std::vector<uint8_t> bytes;
  } cases[] = {{0.5f, {0x3F, 0, 0, 0}}, {1.0f, {0x3F, 0x80, 0, 0}}, {0.0f, {0, 0, 0, 0}},
               {0.85f, {0x3F, 0x59, 0x99, 0x9A}}, {-2.0f, {0xC0, 0, 0, 0}}};
  for (const auto& c : cases) {
    std::vector<uint8_t> out;
    OSCEncoder::appendFloat32(out, c.value);
    EXPECT_EQ(out, c.bytes) << c.value;
  }
}

TEST(VMCBlendFrame, UnitsAreCapitalisedNormalisedAndCarryTheTongueField) {
  TrackingSnapshot snapshot;
  snapshot.blendshapes = {{"mouthSmile_L", 85.0f}, {"jawOpen", 1.2f}, {"eyeBlink_R", -0.1f},
                          {"tongueOut", 0.9f},     {"cheekPuff", std::nanf("")}, {"browInnerUp", 0.3f}};
  snapshot.tongueOut = 0.4f;
  const auto units = blendshapeUnits(snapshot);
  const std::vector<std::pair<std::string, float>> expected = {
      {"BrowInnerUp", 0.3f}, {"CheekPuff", 1.0f}, {"EyeBlinkRight", 0.0f},
      {"JawOpen", 1.0f},     {"MouthSmileLeft", 0.85f}, {"TongueOut", 0.4f}};
  ASSERT_EQ(units.size(), expected.size());
  size_t i = 0;
  for (const auto& [name, value] : units) {
    EXPECT_EQ(name, expected[i].first);
    EXPECT_FLOAT_EQ(value, expected[i].second) << name;
    ++i;
  }
}

TEST(VMCBlendFrame, AFrameIsOneMessagePerNameInByteOrderThenTheHeadThenApply) {
  const std::map<std::string, float> units = {{"TongueOut", 0.25f}, {"BrowDownLeft", 0.5f}, {"CheekPuff", 1.0f},
                                              {"BrowInnerUp", 0.0f}};
  const auto frame = encodeBlendFrame(units, Quatf{});
  std::vector<uint8_t> expected;
  for (const char* name : {"BrowDownLeft", "BrowInnerUp", "CheekPuff", "TongueOut"}) {
    const std::vector<OSCEncoder::Arg> args = {std::string(name), units.at(name)};
    const auto message = OSCEncoder::message("/VMC/Ext/Blend/Val", args);
    expected.insert(expected.end(), message.begin(), message.end());
  }
  for (const char* golden : {"bone-head-rest", "apply"}) {
    const auto message = testing::readHexGolden(golden);
    expected.insert(expected.end(), message.begin(), message.end());
  }
  EXPECT_EQ(frame.bytes, expected);
  ASSERT_EQ(frame.ends.size(), 6u);
  EXPECT_EQ(frame.ends.back(), frame.bytes.size());
  EXPECT_EQ(frame.ends[4] - frame.ends[3], 68u);
  EXPECT_EQ(frame.ends.back() - frame.ends[4], 28u);
}

TEST(VMCBlendFrame, AnEmptySnapshotStillSendsTheTongueTheHeadThenApply) {
  const auto units = blendshapeUnits(TrackingSnapshot{});
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units.begin()->first, "TongueOut");
  EXPECT_EQ(encodeBlendFrame(units, Quatf{}).ends.size(), 3u);
}

// The golden head was computed from rotation matrices, not from the encoder's closed form; the last
// bit of a float may differ between the two, so the floats are compared within a tolerance and
// every other byte exactly.
TEST(VMCHeadBone, MatchesTheGoldenTurnedHead) {
  TrackingSnapshot snapshot;
  snapshot.angleYaw = 0.5f;
  snapshot.anglePitch = -0.25f;
  snapshot.angleRoll = 0.125f;
  std::vector<uint8_t> bytes;
  appendHeadBoneMessage(bytes, snapshot);
  const auto golden = testing::readHexGolden("bone-head-yaw0.5-pitch-0.25-roll0.125");
  ASSERT_EQ(bytes.size(), golden.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 40, golden.begin())) << "address, tags and name";
  const auto mine = testing::decodeOscMessage(bytes);
  const auto theirs = testing::decodeOscMessage(golden);
  ASSERT_TRUE(mine && theirs);
  EXPECT_EQ(mine->address, "/VMC/Ext/Bone/Pos");
  EXPECT_EQ(mine->tags, "sfffffff");
  EXPECT_EQ(mine->strings, std::vector<std::string>{"Head"});
  ASSERT_EQ(mine->floats.size(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_NEAR(mine->floats[i], theirs->floats[i], 1e-6f) << "float " << i;
}

// Unity's (left-handed) rotation of a vector by q, written as the rotation matrix of q.
std::array<double, 3> rotate(const Quatf& q, std::array<double, 3> v) {
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                          {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                          {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// What a performer does, and where the avatar's nose (Unity +z, the way it faces) and right ear
// (Unity +x) end up: the avatar moves to its own side as the performer does.
TEST(VMCHeadBone, TheAvatarTurnsNodsAndTiltsAsThePerformerDoes) {
  constexpr float kQuarter = std::numbers::pi_v<float> / 2;
  struct Case {
    const char* what;
    float yaw, pitch, roll;
    std::array<double, 3> nose, rightEar;
  } cases[] = {
      {"at rest", 0, 0, 0, {0, 0, 1}, {1, 0, 0}},
      {"turns to the performer's left", kQuarter, 0, 0, {-1, 0, 0}, {0, 0, 1}},
      {"turns to the performer's right", -kQuarter, 0, 0, {1, 0, 0}, {0, 0, -1}},
      {"nods down", 0, kQuarter, 0, {0, -1, 0}, {1, 0, 0}},
      {"looks up", 0, -kQuarter, 0, {0, 1, 0}, {1, 0, 0}},
      {"tilts to the right shoulder", 0, 0, kQuarter, {0, 0, 1}, {0, -1, 0}},
      {"tilts to the left shoulder", 0, 0, -kQuarter, {0, 0, 1}, {0, 1, 0}},
      {"not a number", std::nanf(""), std::numeric_limits<float>::infinity(), 0, {0, 0, 1}, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    const Quatf q = vmcHeadRotation(c.yaw, c.pitch, c.roll);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-6) << c.what;
    const auto nose = rotate(q, {0, 0, 1});
    const auto ear = rotate(q, {1, 0, 0});
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(nose[i], c.nose[i], 1e-6) << c.what << ": nose " << i;
      EXPECT_NEAR(ear[i], c.rightEar[i], 1e-6) << c.what << ": right ear " << i;
    }
  }
}

// Turning, then nodding, then tilting: Unity applies Euler angles z first, then x, then y.
TEST(VMCHeadBone, CombinedAnglesComposeAsUnitysEulerOfPitchMinusYawMinusRoll) {
  const float yaw = 0.7f, pitch = -0.4f, roll = 0.3f;
  const auto axis = [](double angle, int which) {
    Quatf q;
    const float s = static_cast<float>(std::sin(angle / 2));
    (which == 0 ? q.x : which == 1 ? q.y : q.z) = s;
    q.w = static_cast<float>(std::cos(angle / 2));
    return q;
  };
  const Quatf q = vmcHeadRotation(yaw, pitch, roll);
  for (const auto& v : {std::array<double, 3>{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}) {
    const auto expected = rotate(axis(-yaw, 1), rotate(axis(pitch, 0), rotate(axis(-roll, 2), v)));
    const auto got = rotate(q, v);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], 1e-6);
  }
}

TEST(VMCBlendFrameEncoder, NamesChangingBetweenFramesNeverLeaveAStalePlan) {
  VMCBlendFrameEncoder reused;
  const auto frames = testing::nameChangeFrames();
  for (size_t i = 0; i < frames.size(); ++i) {
    const VMCBlendFrame frame = reused.encode(frames[i]);
    EXPECT_EQ(frame, VMCBlendFrameEncoder().encode(frames[i])) << "frame " << i;
    const Quatf head = vmcHeadRotation(frames[i].angleYaw, frames[i].anglePitch, frames[i].angleRoll);
    EXPECT_EQ(frame, encodeBlendFrame(blendshapeUnits(frames[i]), head)) << "frame " << i;
  }
}

}  // namespace
}  // namespace kanvel

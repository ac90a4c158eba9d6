#include "outputs/vmc/OSCEncoder.h"

#include "outputs/NameChangeFrames.h"
#include "outputs/vmc/VMCBlendFrame.h"
#include "outputs/vmc/VMCBlendFrameEncoder.h"
#include "outputs/vmc/VMCTestSupport.h"

#include <cmath>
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

TEST(VMCBlendFrame, AFrameIsOneMessagePerNameInByteOrderThenApply) {
  const std::map<std::string, float> units = {{"TongueOut", 0.25f}, {"BrowDownLeft", 0.5f}, {"CheekPuff", 1.0f},
                                              {"BrowInnerUp", 0.0f}};
  const auto frame = encodeBlendFrame(units);
  std::vector<uint8_t> expected;
  for (const char* name : {"BrowDownLeft", "BrowInnerUp", "CheekPuff", "TongueOut"}) {
    const std::vector<OSCEncoder::Arg> args = {std::string(name), units.at(name)};
    const auto message = OSCEncoder::message("/VMC/Ext/Blend/Val", args);
    expected.insert(expected.end(), message.begin(), message.end());
  }
  const auto apply = testing::readHexGolden("apply");
  expected.insert(expected.end(), apply.begin(), apply.end());
  EXPECT_EQ(frame.bytes, expected);
  ASSERT_EQ(frame.ends.size(), 5u);
  EXPECT_EQ(frame.ends.back(), frame.bytes.size());
  EXPECT_EQ(frame.ends.back() - frame.ends[3], 28u);
}

TEST(VMCBlendFrame, AnEmptySnapshotStillSendsTheTongueThenApply) {
  const auto units = blendshapeUnits(TrackingSnapshot{});
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units.begin()->first, "TongueOut");
  EXPECT_EQ(encodeBlendFrame(units).ends.size(), 2u);
}

TEST(VMCBlendFrameEncoder, NamesChangingBetweenFramesNeverLeaveAStalePlan) {
  VMCBlendFrameEncoder reused;
  const auto frames = testing::nameChangeFrames();
  for (size_t i = 0; i < frames.size(); ++i) {
    const VMCBlendFrame frame = reused.encode(frames[i]);
    EXPECT_EQ(frame, VMCBlendFrameEncoder().encode(frames[i])) << "frame " << i;
    EXPECT_EQ(frame, encodeBlendFrame(blendshapeUnits(frames[i]))) << "frame " << i;
  }
}

}  // namespace
}  // namespace kanvel

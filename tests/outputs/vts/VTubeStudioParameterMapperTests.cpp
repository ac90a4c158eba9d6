/*
 * Feeds hand-made tracking snapshots to the mapper and checks the VTube Studio parameters that
 * come out: their ids, order, count and values. Most tests call standardParameters and look values
 * up by id through firstValues, since an id may occur twice once the custom list is added. The
 * cases cover units guessed from magnitude, clamping, mirroring and input that is not a number.
 * The last test holds the stateful frame mapper to the stateless function, which serves as its
 * reference.
 */
#include "outputs/vts/VTubeStudioParameterMapper.h"

#include "outputs/NameChangeFrames.h"
#include "outputs/vts/VTSParameterFrameMapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace kanvel::vts {
namespace {

namespace mapper = VTubeStudioParameterMapper;

// try_emplace leaves an id that is already present alone, so for a repeated id the earlier entry,
// the standard one, is what the tests see.
std::map<std::string, float> firstValues(const std::vector<ParameterValue>& params) {
  std::map<std::string, float> values;
  for (const auto& p : params) values.try_emplace(p.id, p.value);
  return values;
}

TEST(VTubeStudioParameterMapperTest, AnEmptyFaceGivesTheRestingValues) {
  TrackingSnapshot snapshot;
  auto params = mapper::standardParameters(snapshot, false);
  ASSERT_EQ(params.size(), 21u);
  // The order is part of the contract: entry i must carry the i-th standard id.
  for (size_t i = 0; i < params.size(); ++i) EXPECT_EQ(params[i].id, mapper::standardParameterIDs()[i]);
  auto v = firstValues(params);
  // Rest is not zero everywhere: open eyes are 1, while the smile and the brow heights sit at 0.5.
  const std::map<std::string, float> expected = {
      {"EyeOpenLeft", 1},  {"EyeOpenRight", 1}, {"MouthSmile", 0.5f}, {"MouthOpen", 0}, {"TongueOut", 0},
      {"CheekPuff", 0},    {"MouthX", 0},       {"Brows", 0},         {"BrowLeftY", 0.5f}, {"BrowRightY", 0.5f},
      {"EyeLeftX", 0},     {"EyeLeftY", 0},     {"EyeRightX", 0},     {"EyeRightY", 0},    {"FaceAngry", 0},
      {"FaceAngleX", 0},   {"FacePositionZ", 0}};
  for (const auto& [id, value] : expected) EXPECT_FLOAT_EQ(v.at(id), value) << id;
}

TEST(VTubeStudioParameterMapperTest, HeadAnglesInRadiansOrDegrees) {
  struct Case {
    float yaw;
    bool mirrored;
    float expectedX;
  };
  // 0.5 is read as radians and gives 28.65 degrees; 40 is read as degrees and clamped to 30.
  // 3.2415924, a little over π, still counts as radians: 185.7 degrees, clamped to 30. A yaw that
  // is not a number lands on the upper limit, and mirroring does not turn it into -30.
  const std::vector<Case> cases = {
      {0.5f, false, 28.6479f}, {40, false, 30}, {40, true, -30}, {3.2415924f, false, 30}, {-3.2415924f, false, -30},
      {NAN, false, 30},        {NAN, true, 30},
  };
  for (const Case& c : cases) {
    TrackingSnapshot snapshot;
    snapshot.angleYaw = c.yaw;
    snapshot.anglePitch = NAN;
    snapshot.angleRoll = c.yaw;
    snapshot.isPreviewMirrored = c.mirrored;
    auto v = firstValues(mapper::standardParameters(snapshot, false));
    EXPECT_NEAR(v.at("FaceAngleX"), c.expectedX, 1e-3) << c.yaw;
    EXPECT_EQ(v.at("FaceAngleY"), 30) << "a pitch that is not a number";
    // Roll comes out with the opposite sign to yaw for the same input, mirrored or not. That
    // relation does not carry over to NAN, so the case is left out here.
    if (!std::isnan(c.yaw)) {
      EXPECT_NEAR(v.at("FaceAngleZ"), -c.expectedX, 1e-3);
    }
  }
  // The conversion itself does not clamp; the limit of 30 is applied after it.
  EXPECT_NEAR(mapper::degrees(3.2415924f), 185.7f, 0.05f);
}

TEST(VTubeStudioParameterMapperTest, PositionInMetresOrMillimetres) {
  struct Case {
    std::vector<float> translation;
    bool mirrored;
    std::vector<float> expected;  // X, Y, Z; empty when left out
  };
  // 0.01 is taken as metres and 10 as millimetres, and both give 1. Mirroring flips X alone. A
  // value of 1 still counts as metres, so it runs into the limit of 30.
  const std::vector<Case> cases = {
      {{0.01f, -0.02f, -0.5f}, false, {1, -2, 25}},
      {{10, -20, -500}, false, {1, -2, 25}},
      {{10, -20, -500}, true, {-1, -2, 25}},
      {{1, 1, 1}, false, {30, 30, -30}},
      {{0.01f, 0.02f}, false, {}},
  };
  for (const Case& c : cases) {
    TrackingSnapshot snapshot;
    snapshot.poseTranslation = c.translation;
    snapshot.isPreviewMirrored = c.mirrored;
    auto params = mapper::standardParameters(snapshot, false);
    auto v = firstValues(params);
    // A translation with two components drops all three position parameters, 21 - 3 = 18, instead
    // of sending a partial position.
    if (c.expected.empty()) {
      EXPECT_EQ(params.size(), 18u);
      EXPECT_FALSE(v.contains("FacePositionX"));
      continue;
    }
    EXPECT_NEAR(v.at("FacePositionX"), c.expected[0], 1e-4);
    EXPECT_NEAR(v.at("FacePositionY"), c.expected[1], 1e-4);
    EXPECT_NEAR(v.at("FacePositionZ"), c.expected[2], 1e-4);
  }
}

TEST(VTubeStudioParameterMapperTest, BlendshapesAreNormalisedAndFedThroughTheFormulas) {
  TrackingSnapshot snapshot;
  snapshot.blendshapes = {{"eyeBlink_L", 80},          {"eyeBlink_R", 0.2f},  {"jawOpen", 0.9f},
                          {"mouthClose", 0.1f},        {"mouthSmile_L", 0.6f}, {"mouthSmile_R", 0.6f},
                          {"browDown_L", 0.7f},        {"browDown_R", 0.7f},   {"mouthShrugLower", 0.6f},
                          {"mouthRollLower", 0.6f},    {"cheekPuff", 0.7f},    {"mouthLeft", -0.3f},
                          {"browInnerUp", NAN},        {"jawOpen", 0.5f}};
  snapshot.tongueOut = 0.39f;
  auto params = mapper::standardParameters(snapshot, true);
  ASSERT_EQ(params.size(), 21u + 52u);
  auto v = firstValues(params);
  EXPECT_NEAR(v.at("EyeOpenLeft"), 0.0f, 1e-6);  // 80 % is 0.8
  // Both eyes fit 1 - blink / 0.8: a blink of 0.2 leaves 0.75, and 0.8 already closes the eye.
  EXPECT_NEAR(v.at("EyeOpenRight"), 0.75f, 1e-6);
  EXPECT_NEAR(v.at("MouthOpen"), 0.48f, 1e-6);  // the later jawOpen wins
  // With these inputs the sum is about 1 - 0.2 - 1.04 + 0.5 = 0.26, inside the clamp, so the
  // formula itself is tested and not its limits.
  const float a = 1.0f, b = 0.2f, c = std::pow(0.4f, 0.4f);
  EXPECT_NEAR(v.at("MouthSmile"), std::clamp(a - b - 1.5f * c + 0.5f, 0.0f, 1.0f), 1e-6);
  EXPECT_EQ(v.at("FaceAngry"), 1);
  // The standard value is twice the blendshape and is not cut off at 1.
  EXPECT_NEAR(v.at("CheekPuff"), 1.4f, 1e-6);
  EXPECT_EQ(v.at("MouthX"), 0);  // a negative blendshape counts as 0
  EXPECT_EQ(v.at("Brows"), 0);   // so does one that is not a number
  EXPECT_EQ(v.at("TongueOut"), 0);

  // The custom list repeats TongueOut and CheekPuff with their own values.
  EXPECT_EQ(params[21].id, "EyeBlinkLeft");
  // Custom entries start right after the 21 standard ones and carry the normalised blendshape,
  // here 80 turned into 0.8, not the eye opening derived from it.
  EXPECT_NEAR(params[21].value, 0.8f, 1e-6);
  EXPECT_EQ(params.back().id, "TongueOut");
  EXPECT_NEAR(params.back().value, 0.39f, 1e-6);
  EXPECT_EQ(std::count_if(params.begin(), params.end(), [](auto& p) { return p.id == "CheekPuff"; }), 2);

  // For an id in both lists rawValue gives the standard value, 0 and not 0.39. An id found only in
  // the custom list has no value when that list is off.
  EXPECT_EQ(mapper::rawValue("TongueOut", snapshot, true), 0.0f);
  EXPECT_EQ(mapper::rawValue("EyeBlinkLeft", snapshot, false), std::nullopt);
  EXPECT_NEAR(*mapper::rawValue("EyeBlinkLeft", snapshot, true), 0.8f, 1e-6);
}

// One kept mapper over names that change under it, with the layout changing too (the custom list
// on and off, a translation or none), gives what mapping each frame afresh gives.
TEST(VTubeStudioParameterMapperTest, KeptFrameMapperFollowsNameAndLayoutChanges) {
  // Declared outside both loops so that whatever it keeps from one frame meets the next, including
  // the step from the last frame back to the first.
  VTSParameterFrameMapper frameMapper;
  const auto frames = testing::nameChangeFrames();
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < frames.size(); ++i) {
      TrackingSnapshot frame = frames[i];
      // Adding the pass shifts the pattern, so the same frame returns with another layout: frame 0
      // goes without the custom list in the first pass and with it in the second.
      const bool includeARKitCustom = (i + pass) % 3 != 0;
      if ((i + pass) % 4 != 1) frame.poseTranslation = {0.01f * static_cast<float>(i), -0.02f, 0.4f};
      frame.isPreviewMirrored = i % 2 == 0;
      EXPECT_EQ(frameMapper.map(frame, includeARKitCustom), mapper::standardParameters(frame, includeARKitCustom))
          << "pass " << pass << ", frame " << i;
    }
  }
}

}  // namespace
}  // namespace kanvel::vts

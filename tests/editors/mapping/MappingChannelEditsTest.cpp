#include "editors/mapping/ExpressionChannelEdits.h"
#include "editors/mapping/MappingAxisRanges.h"
#include "editors/mapping/VTSChannelEdits.h"

#include <gtest/gtest.h>

namespace kanvel {
namespace {

using Parameters = std::vector<vts::VTSLive2DParameter>;

MappingChannel channel(const std::string& id, float inMin, float inMax, float outMin, float outMax) {
  MappingChannel c;
  c.id = id;
  c.inClampMin = inMin;
  c.inClampMax = inMax;
  c.outMapMin = c.outClampMin = outMin;
  c.outMapMax = c.outClampMax = outMax;
  return c;
}

vts::VTSLive2DParameter parameter(const std::string& name, float min, float max) {
  vts::VTSLive2DParameter p;
  p.name = name;
  p.min = min;
  p.max = max;
  return p;
}

TEST(MappingAxisRanges, ExpressionAxes) {
  struct Case {
    MappingChannel channel;
    DualAxisRanges axes;
  };
  const float bound = 1.5707963f;
  const Case cases[] = {
      {channel("jawOpen", 0.1f, 0.6f, 0, 1), {-0.08f, 1.08f, 0, 1}},
      {channel("jawOpen", 0, 3, 0, 1), {-0.24f, 3.24f, 0, 1}},
      {channel("jawOpen", 0, 1, 0.5f, 0.5f), {-0.08f, 1.08f, 0, 1}},
      {channel("jawOpen", 0, 1, 1, 0), {-0.08f, 1.08f, 0, 1}},
      {channel("angleRoll", -bound, bound, -bound, bound), {-1.8221236f, 1.8221236f, -bound, bound}},
  };
  for (const Case& c : cases) {
    const DualAxisRanges axes = MappingAxisRanges::expressionAxes(c.channel);
    EXPECT_NEAR(axes.inMin, c.axes.inMin, 1e-6) << c.channel.id;
    EXPECT_NEAR(axes.inMax, c.axes.inMax, 1e-6) << c.channel.id;
    EXPECT_FLOAT_EQ(axes.outMin, c.axes.outMin) << c.channel.id;
    EXPECT_FLOAT_EQ(axes.outMax, c.axes.outMax) << c.channel.id;
  }
}

TEST(MappingAxisRanges, VTSAxes) {
  const Parameters params = {parameter("ParamMouthForm", 0, 1), parameter("ParamAngleX", -30, 30)};
  MappingChannel bound = channel("MouthSmile", 0, 1, 0.2f, 0.8f);
  bound.live2DParamID = "ParamMouthForm";
  MappingChannel wide = bound;
  wide.outMapMin = -2;
  MappingChannel point = channel("MouthSmile", 0.4f, 0.4f, 0.5f, 0.5f);
  struct Case {
    MappingChannel channel;
    DualAxisRanges axes;
  };
  const Case cases[] = {
      {channel("MouthSmile", 0, 1, 0, 1), {-0.08f, 1.08f, 0, 1}},
      {point, {-0.08f, 1.08f, 0, 1}},
      {channel("FaceAngleX", -30, 30, -30, 30), {-34.8f, 34.8f, -30, 30}},
      {bound, {-0.08f, 1.08f, 0, 1}},
      {wide, {-0.08f, 1.08f, -2, 1}},
  };
  for (const Case& c : cases) {
    const DualAxisRanges axes = MappingAxisRanges::vtsAxes(c.channel, params);
    EXPECT_NEAR(axes.inMin, c.axes.inMin, 1e-5) << c.channel.id;
    EXPECT_NEAR(axes.inMax, c.axes.inMax, 1e-5) << c.channel.id;
    EXPECT_FLOAT_EQ(axes.outMin, c.axes.outMin) << c.channel.id;
    EXPECT_FLOAT_EQ(axes.outMax, c.axes.outMax) << c.channel.id;
  }
}

TEST(VTSChannelEdits, PickingAParameter) {
  const Parameters params = {parameter("ParamAngleX", -30, 30)};
  MappingChannel c = channel("FaceAngleX", -30, 30, 0, 1);
  const MappingChannel bound = VTSChannelEdits::picked(c, "ParamAngleX", params);
  EXPECT_EQ(bound.live2DParamID, "ParamAngleX");
  EXPECT_EQ(bound.confidence, MappingConfidence::fuzzy);
  EXPECT_EQ(bound.outMapMin, -30);
  EXPECT_EQ(bound.outClampMax, 30);

  MappingChannel narrowed = bound;
  narrowed.outMapMax = 10;
  narrowed.confidence = MappingConfidence::unmatched;
  const MappingChannel again = VTSChannelEdits::picked(narrowed, "ParamAngleX", params);
  EXPECT_EQ(again.outMapMax, 10);  // already bound: only the confidence moves
  EXPECT_EQ(again.confidence, MappingConfidence::fuzzy);

  const MappingChannel unset = VTSChannelEdits::picked(bound, "", params);
  EXPECT_FALSE(unset.live2DParamID);
  EXPECT_EQ(unset.confidence, MappingConfidence::unmatched);
  EXPECT_EQ(unset.outMapMin, -30);
}

TEST(VTSChannelEdits, ResetTakesTheBoundParametersRange) {
  const Parameters params = {parameter("ParamMouthForm", 0, 1)};
  MappingChannel smile = channel("MouthSmile", 0.3f, 0.4f, 5, 6);
  smile.live2DParamID = "ParamMouthForm";
  smile.inClampEnabled = smile.outClampEnabled = true;
  smile.smoothingStrength = 0.9f;
  smile.enabled = false;
  MappingChannel expected = channel("MouthSmile", 0, 1, 0, 1);
  expected.live2DParamID = "ParamMouthForm";
  expected.smoothingStrength = 0.2f;
  EXPECT_EQ(VTSChannelEdits::reset(smile, params), expected);

  MappingChannel angle = channel("FaceAngleX", 0, 1, 0, 1);
  angle.live2DParamID = "ParamGone";
  const MappingChannel resetAngle = VTSChannelEdits::reset(angle, params);
  EXPECT_EQ(resetAngle.inClampMin, -30);
  EXPECT_EQ(resetAngle.outMapMax, 30);
  EXPECT_FALSE(resetAngle.inverted);
  EXPECT_TRUE(VTSChannelEdits::reset(channel("FacePositionY", 0, 1, 0, 1), params).inverted);
}

TEST(VTSChannelEdits, GraphEditsKeepTheOutputClampOnTheMap) {
  MappingChannel c = channel("MouthSmile", 0, 1, 0, 1);
  c.outMapEnabled = false;
  const MappingChannel edited = VTSChannelEdits::rangeEnd(c, MappingRangeField::outMapMax, 0.5f);
  EXPECT_EQ(edited.outMapMax, 0.5f);
  EXPECT_EQ(edited.outClampMax, 0.5f);
  EXPECT_TRUE(edited.outMapEnabled);
  EXPECT_EQ(VTSChannelEdits::rangeEnd(c, MappingRangeField::inClampMin, 2).inClampMin, 2);  // not ordered
}

TEST(VTSChannelEdits, LiveOutputAndSmoothingLabel) {
  MappingChannel c = channel("MouthSmile", 0, 1, 0, 10);
  EXPECT_FLOAT_EQ(VTSChannelEdits::mappedOutput(c, 0.5f), 5);
  c.enabled = false;
  EXPECT_FLOAT_EQ(VTSChannelEdits::mappedOutput(c, 0.5f), 0.5f);
  EXPECT_EQ(VTSChannelEdits::smoothingPercent(0.35f), "35");
  EXPECT_EQ(VTSChannelEdits::smoothingPercent(0.2f), "20");
  struct Step {
    double slider;
    float stored;
  };
  for (const Step& s : {Step{0.37, 0.35f}, Step{0.38, 0.4f}, Step{-0.2, 0}, Step{1.2, 1}, Step{0.999, 1}}) {
    EXPECT_FLOAT_EQ(VTSChannelEdits::smoothingStep(s.slider), s.stored) << s.slider;
  }
}

TEST(ExpressionChannelEdits, ResetKeepsSwitchesAndInversion) {
  MappingChannel roll = channel("angleRoll", 0, 0.2f, 3, 4);
  roll.inverted = true;
  roll.inClampEnabled = true;
  roll.outMapEnabled = false;
  const MappingChannel reset = ExpressionChannelEdits::reset(roll);
  MappingChannel expected = channel("angleRoll", -1.5707963f, 1.5707963f, -1.5707963f, 1.5707963f);
  expected.inverted = true;
  expected.inClampEnabled = true;
  EXPECT_EQ(reset, expected);
  const DualAxisRanges axes = MappingAxisRanges::expressionAxes(reset);
  EXPECT_NEAR(axes.inMax, 1.8221236f, 1e-6);
}

TEST(ExpressionChannelEdits, PasteClampsTheSmoothingAndTurnsTheMapOn) {
  MappingChannel c = channel("jawOpen", 0, 1, 0, 1);
  c.enabled = false;
  vts::MappingRangeClipboard record;
  record.outMapEnabled = false;
  record.outMapMax = 2;
  for (auto [given, stored] : {std::pair{1.7f, 1.0f}, std::pair{-0.3f, 0.0f}}) {
    record.smoothingStrength = given;
    const MappingChannel pasted = ExpressionChannelEdits::pasted(c, record);
    EXPECT_EQ(pasted.smoothingStrength, stored);
    EXPECT_TRUE(pasted.outMapEnabled);
    EXPECT_FALSE(pasted.enabled);
    EXPECT_EQ(pasted.outMapMax, 2);
  }
}

TEST(ExpressionChannelEdits, LiveReading) {
  TrackingSnapshot snapshot;
  snapshot.blendshapes = {{"jawOpen", 0.25f}};
  MappingChannel c = channel("jawOpen", 0, 1, 0, 2);
  EXPECT_EQ(ExpressionChannelEdits::reading(c, snapshot), (ExpressionChannelEdits::LiveReading{0.25f, 0.5f}));
  EXPECT_EQ(ExpressionChannelEdits::meterText({0.25f, 0.5f}), "0.25 \u2192 0.50");
  c.enabled = false;
  EXPECT_EQ(ExpressionChannelEdits::reading(c, snapshot).mapped, 0.25f);
  EXPECT_EQ(ExpressionChannelEdits::reading(channel("missing", 0, 1, 1, 0), snapshot),
            (ExpressionChannelEdits::LiveReading{0, 1}));
}

}  // namespace
}  // namespace kanvel

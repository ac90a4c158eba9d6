/*
 * Checks how a MappingChannel turns a raw value into an output value, and how it is read from and
 * written to JSON. The transfer cases follow a fixed order: optional input clamp, normalising over
 * the input bounds, optional inversion, mapping to the output range, optional output clamp. The
 * JSON tests decode small texts with mappingChannelFromJSON, where a failed read has no value to
 * look at, then write a channel out and read it back.
 */
#include "pipeline/MappingChannel.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

using namespace kanvel;
using nlohmann::json;

namespace {

// Ordering comparisons with NaN are false, so what a clamp makes of it depends on how the clamp is
// written; the cases below pin the result to the lower bound.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The input bounds matter even with inClamp false, because the mapping uses them as its source
// range.
MappingChannel channel(bool inClamp, float inMin, float inMax, bool map, float mapMin, float mapMax, bool inverted,
                       bool outClamp = false, float outMin = 0, float outMax = 1) {
  MappingChannel c;
  c.id = "jawOpen";
  c.inClampEnabled = inClamp;
  c.inClampMin = inMin;
  c.inClampMax = inMax;
  c.outMapEnabled = map;
  c.outMapMin = mapMin;
  c.outMapMax = mapMax;
  c.inverted = inverted;
  c.outClampEnabled = outClamp;
  c.outClampMin = outMin;
  c.outClampMax = outMax;
  return c;
}

}  // namespace

TEST(MappingChannelEvaluate, TransferFunctionCases) {
  struct Case {
    const char* what;
    MappingChannel c;
    float raw;
    float expected;
  };
  const MappingChannel defaults;
  // Mapping takes t = (raw - lo) / (hi - lo) with the bounds sorted first: bounds 0.8 and 0.2 with
  // raw 0.35 give 0.15 / 0.6 = 0.25. Inverting uses 1 - t, so raw 0.25 over 0..1 becomes 0.75 and
  // lands on -30 + 0.75 * 60 = 15. A span such as 0.5 to 0.5000005 is too small to divide by, so t
  // counts as 0 and yields outMapMin, or outMapMax when inverted.
  const Case cases[] = {
      {"defaults are the identity", defaults, 0.37f, 0.37f},
      {"defaults extrapolate above", defaults, 1.5f, 1.5f},
      {"defaults extrapolate below", defaults, -0.25f, -0.25f},
      {"in clamp low", channel(true, 0.2f, 0.8f, true, 0, 1, false), 0.1f, 0},
      {"in clamp middle", channel(true, 0.2f, 0.8f, true, 0, 1, false), 0.5f, 0.5f},
      {"in clamp high", channel(true, 0.2f, 0.8f, true, 0, 1, false), 0.9f, 1},
      {"inverted low", channel(true, 0.2f, 0.8f, true, 0, 1, true), 0.1f, 1},
      {"inverted middle", channel(true, 0.2f, 0.8f, true, 0, 1, true), 0.5f, 0.5f},
      {"inverted high", channel(true, 0.2f, 0.8f, true, 0, 1, true), 0.9f, 0},
      {"unordered bounds like ordered", channel(true, 0.8f, 0.2f, true, 0, 1, false), 0.35f, 0.25f},
      {"unordered wide bounds", channel(false, 30, -30, true, -30, 30, false), 15, 15},
      {"tiny span maps to outMapMin", channel(false, 0.5f, 0.5f, true, 2, 7, false), 123, 2},
      {"tiny span below 1e-6", channel(false, 0.5f, 0.5000005f, true, 2, 7, false), 0.5f, 2},
      {"tiny span inverted maps to outMapMax", channel(false, 0.5f, 0.5f, true, 2, 7, true), -4, 7},
      {"map to -30..30 inverted", channel(true, 0, 1, true, -30, 30, true), 0.25f, 15},
      {"map to -30..30 inverted, clamped input", channel(true, 0, 1, true, -30, 30, true), 2, -30},
      {"extrapolates beyond output range", channel(false, 0, 1, true, 0, 10, false), 1.5f, 15},
      {"out clamp caps extrapolation", channel(false, 0, 1, true, 0, 10, false, true, 0, 10), 1.5f, 10},
      {"out clamp with map off", channel(false, 0, 1, false, 0, 1, false, true, 0.2f, 0.8f), 0.9f, 0.8f},
      {"out clamp unordered", channel(false, 0, 1, false, 0, 1, false, true, 0.8f, 0.2f), 0.1f, 0.2f},
      {"map off ignores inverted", channel(false, 0, 1, false, 5, 9, true), 0.3f, 0.3f},
      {"NaN through the input clamp is lo", channel(true, 0.2f, 0.8f, true, 0, 1, false), kNaN, 0},
      {"NaN through the output clamp is lo2", channel(false, 0, 1, false, 0, 1, false, true, 0.2f, 0.8f), kNaN, 0.2f},
  };
  for (const Case& c : cases) {
    // EXPECT_NEAR fails on a NaN result, so no row here can expect one; that case has its own test
    // below.
    EXPECT_NEAR(c.c.evaluate(c.raw), c.expected, 1e-5f) << c.what;
  }
}

TEST(MappingChannelEvaluate, NaNWithoutClampsStaysNaN) {
  // With the default channel no clamp is on to replace the NaN.
  EXPECT_TRUE(std::isnan(MappingChannel{}.evaluate(kNaN)));
}

TEST(MappingChannelJSON, ReadingCases) {
  struct Case {
    const char* what;
    const char* text;
    bool ok;
    std::string id;
    std::optional<std::string> param;
  };
  // With inputID but no live2DParamID, id names the parameter and inputID the input. An id
  // starting with _input: is a placeholder for no parameter, and the rest of it serves as the
  // input when inputID is missing. Once live2DParamID is present, id is the input.
  const Case cases[] = {
      {"only id", R"({"id":"FaceAngleX"})", true, "FaceAngleX", std::nullopt},
      {"legacy: id is the parameter", R"({"id":"ParamAngleX","inputID":"FaceAngleX"})", true, "FaceAngleX",
       "ParamAngleX"},
      {"legacy placeholder id", R"({"id":"_input:MouthX","inputID":"MouthX"})", true, "MouthX", std::nullopt},
      {"placeholder without inputID", R"({"id":"_input:MouthX"})", true, "MouthX", std::nullopt},
      {"all three keys ignore inputID", R"({"id":"A","inputID":"B","live2DParamID":"C"})", true, "A", "C"},
      {"null counts as missing", R"({"id":"A","enabled":null,"live2DParamID":null})", true, "A", std::nullopt},
      {"missing id", R"({"enabled":true})", false, "", std::nullopt},
      {"null id", R"({"id":null})", false, "", std::nullopt},
      {"numeric id", R"({"id":3})", false, "", std::nullopt},
      {"bool as number", R"({"id":"A","enabled":1})", false, "", std::nullopt},
      {"number as text", R"({"id":"A","inClampMin":"0"})", false, "", std::nullopt},
      {"unknown confidence", R"({"id":"A","confidence":"maybe"})", false, "", std::nullopt},
      {"wrong-typed inputID", R"({"id":"A","inputID":7})", false, "", std::nullopt},
      {"not an object", R"(["id"])", false, "", std::nullopt},
  };
  for (const Case& c : cases) {
    const MappingDecoding<MappingChannel> read = mappingChannelFromJSON(json::parse(c.text));
    ASSERT_EQ(read.ok(), c.ok) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(read.value().id, c.id) << c.what;
    EXPECT_EQ(read.value().live2DParamID, c.param) << c.what;
  }
}

TEST(MappingChannelJSON, OnlyIDReadsTheDefaults) {
  const auto read = mappingChannelFromJSON(json::parse(R"({"id":"EyeBlinkLeft"})"));
  ASSERT_TRUE(read.ok());
  MappingChannel expected;
  expected.id = "EyeBlinkLeft";
  EXPECT_EQ(read.value(), expected);
  // The comparison with a fresh channel passes whatever the defaults are, so these two are pinned
  // to literal values.
  EXPECT_FLOAT_EQ(read.value().smoothingStrength, 0.2f);
  EXPECT_EQ(read.value().confidence, MappingConfidence::unmatched);
}

// A strength out of range is limited to 0..1 instead of failing the read, unlike a value of the
// wrong type: 3 reads as 1 and -1 as 0.
TEST(MappingChannelJSON, SmoothingIsClampedOnRead) {
  struct Case {
    const char* text;
    float expected;
  };
  const Case cases[] = {{R"({"id":"A","smoothingStrength":3})", 1}, {R"({"id":"A","smoothingStrength":-1})", 0},
                        {R"({"id":"A","smoothingStrength":0.5})", 0.5f}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(mappingChannelFromJSON(json::parse(c.text)).value().smoothingStrength, c.expected) << c.text;
  }
}

TEST(MappingChannelJSON, WritesEveryFieldAndRoundTrips) {
  MappingChannel c;
  c.id = "angleYaw";
  // The parameter must be written even when it equals the id, because a lone id reads back with no
  // parameter.
  c.live2DParamID = "angleYaw";
  c.enabled = false;
  c.inClampEnabled = true;
  c.outClampEnabled = true;
  c.inverted = true;
  c.inClampMin = -1.5707963f;
  c.inClampMax = 1.5707963f;
  c.outMapMin = 0.2f;
  c.outMapMax = 0.7f;
  c.outClampMin = 0.1f;
  c.outClampMax = 0.9f;
  c.smoothingStrength = 0.35f;
  c.confidence = MappingConfidence::fuzzy;
  const json written = mappingChannelToJSON(c);
  EXPECT_EQ(written.size(), 15u);
  EXPECT_EQ(written["confidence"], "fuzzy");
  // Floats are written in their shortest form, not widened to double digits.
  EXPECT_EQ(written["outMapMin"].dump(), "0.2");
  EXPECT_EQ(written["inClampMin"].dump(), "-1.5707963");
  // Writing inputID would make the reader take id for the parameter whenever live2DParamID is
  // absent.
  EXPECT_FALSE(written.contains("inputID"));
  EXPECT_EQ(mappingChannelFromJSON(written).value(), c);

  // An unset parameter is left out of the JSON, not written as null, and its absence reads back as
  // unset.
  c.live2DParamID.reset();
  EXPECT_FALSE(mappingChannelToJSON(c).contains("live2DParamID"));
  EXPECT_EQ(mappingChannelFromJSON(mappingChannelToJSON(c)).value(), c);
}

/*
 * Checks how an output mapping is recommended for a Live2D model: input names are compared with
 * the model's parameter names, and the outcome is one channel per candidate input. The tests work
 * on three levels: name normalisation, a single match against an index of the parameters, and
 * complete profiles from build. A match carries a parameter and a confidence. From it build fills
 * the channel, with the input side taken from declared or default ranges and the output side from
 * the parameter. Parameters already taken are ruled out, so the order of the inputs decides who
 * gets one.
 */
#include "outputs/vts/VTSRecommendedMappingBuilder.h"

#include <gtest/gtest.h>

namespace kanvel::vts {
namespace {

namespace Builder = VTSRecommendedMappingBuilder;

// The default range of 0 to 1 serves the tests that look at names; the tests of ranges pass their
// own limits. The two zeros fill fields that no test here reads.
VTSLive2DParameter param(std::string name, float min = 0, float max = 1) { return {std::move(name), 0, min, max, 0}; }

const MappingChannel& channelOf(const VTSMappingProfile& profile, std::string_view id) {
  const MappingChannel* c = profile.channel(id);
  EXPECT_NE(c, nullptr) << id;
  return *c;
}

// With no parameters there is nothing to match, so the channels show the defaults. The output map
// and the output clamp then repeat the input range: an unmatched FaceAngleX has -30 to 30 in all
// three pairs.
TEST(VTSRecommendedMappingBuilderTest, AnEmptyModelGives71UnmatchedChannelsWithOnlyFacePositionYInverted) {
  VTSMappingProfile profile = Builder::build("id-1", "Name", {}, {}, 4242);
  EXPECT_EQ(profile.format, "kanvel-vts-mapping");
  EXPECT_EQ(profile.formatVersion, 1);
  EXPECT_EQ(profile.modelID, "id-1");
  EXPECT_EQ(profile.modelName, "Name");
  EXPECT_EQ(profile.updatedAt, 4242);
  // Stops on a wrong count, as the loop below pairs channels with candidates by index and so also
  // fixes their order.
  ASSERT_EQ(profile.channels.size(), 71u);
  const std::vector<std::string> candidates = Builder::candidateInputIDs();
  for (size_t i = 0; i < profile.channels.size(); ++i) {
    const MappingChannel& c = profile.channels[i];
    EXPECT_EQ(c.id, candidates[i]);
    // Index 5 is the last with -30 to 30; from index 6 on the range is 0 to 1.
    const bool head = i < 6;  // the three angles and three positions come first
    const float lo = head ? -30 : 0;
    const float hi = head ? 30 : 1;
    EXPECT_EQ(c.confidence, MappingConfidence::unmatched) << c.id;
    EXPECT_EQ(c.live2DParamID, std::nullopt) << c.id;
    EXPECT_EQ(c.inverted, c.id == "FacePositionY") << c.id;
    EXPECT_TRUE(c.enabled && c.outMapEnabled && !c.inClampEnabled && !c.outClampEnabled) << c.id;
    // The six limits are compared as one vector, so a failure prints them together.
    EXPECT_EQ(std::vector<float>({c.inClampMin, c.inClampMax, c.outMapMin, c.outMapMax, c.outClampMin, c.outClampMax}),
              std::vector<float>({lo, hi, lo, hi, lo, hi}))
        << c.id;
    EXPECT_EQ(c.smoothingStrength, 0.2f);
  }
  // An unknown name falls back to 0 to 1 instead of failing.
  EXPECT_EQ(Builder::defaultInRange("SomethingElse"), (Builder::InRange{0, 1}));
  EXPECT_EQ(Builder::defaultInRange("FacePositionZ"), (Builder::InRange{-30, 30}));
}

// Lower-casing by ASCII rules would leave Ä and П as they are, so two spellings of one name would
// not meet. Underscore, hyphen and space are dropped, but a leading param stays: setting it aside
// is left to the matching.
TEST(VTSRecommendedMappingBuilderTest, NamesAreLowerCasedByUnicodeRulesWithoutSeparators) {
  struct Case {
    std::string name;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Param_Mouth-Open Y", "parammouthopeny"},
      {"face_angle_x", "faceanglex"},
      {"ÄUGE_ÖFFNEN", "äugeöffnen"},
      {"ПАРАМ Рот", "парамрот"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Builder::normalizedName(c.name), c.expected) << c.name;
}

// The rules go from strict to loose: same name, same normalised name, param prefix, alias,
// containment. The first three give exact. An alias gives fuzzy unless an expression uses the
// parameter, while containment stays fuzzy even then.
TEST(VTSRecommendedMappingBuilderTest, EachInputFindsItsParameterByTheFirstRuleThatFits) {
  struct Case {
    const char* what;
    std::vector<VTSLive2DParameter> live2D;
    std::set<std::string> expressions;
    std::string input;
    std::optional<std::string> target;
    MappingConfidence confidence;
  };
  // Containment compares normalised names in both directions. ParamMouthOpenY becomes
  // parammouthopeny, which contains mouthopen; ParamJaw without param is jaw, which jawopen
  // contains. A bare Param would have no name left that way, and an empty name is contained in
  // every input, so it must not count.
  const std::vector<Case> cases = {
      {"same name", {param("FaceAngleX")}, {}, "FaceAngleX", "FaceAngleX", MappingConfidence::exact},
      {"same name once normalised", {param("face_angle_x")}, {}, "FaceAngleX", "face_angle_x",
       MappingConfidence::exact},
      {"param prefix", {param("ParamMouthOpen")}, {}, "MouthOpen", "ParamMouthOpen", MappingConfidence::exact},
      {"alias", {param("ParamAngleX")}, {}, "FaceAngleX", "ParamAngleX", MappingConfidence::fuzzy},
      {"alias used by an expression", {param("ParamAngleX")}, {"ParamAngleX"}, "FaceAngleX", "ParamAngleX",
       MappingConfidence::exact},
      {"later alias when the first is absent", {param("ParamJawOpen")}, {}, "MouthOpen", "ParamJawOpen",
       MappingConfidence::fuzzy},
      {"containment", {param("ParamMouthOpenY")}, {}, "MouthOpen", "ParamMouthOpenY", MappingConfidence::fuzzy},
      {"the input contains the name without param", {param("ParamJaw")}, {}, "JawOpen", "ParamJaw",
       MappingConfidence::fuzzy},
      {"containment prefers an expression's parameter",
       {param("ParamMouthOpenA"), param("ParamMouthOpenB")},
       {"ParamMouthOpenB"},
       "MouthOpen",
       "ParamMouthOpenB",
       MappingConfidence::fuzzy},
      {"containment takes the first otherwise",
       {param("ParamMouthOpenA"), param("ParamMouthOpenB")},
       {},
       "MouthOpen",
       "ParamMouthOpenA",
       MappingConfidence::fuzzy},
      {"a bare Param is no candidate", {param("Param")}, {}, "TongueOut", std::nullopt,
       MappingConfidence::unmatched},
      {"nothing alike", {param("ParamHairFront")}, {}, "EyeBlinkLeft", std::nullopt, MappingConfidence::unmatched},
  };
  for (const Case& c : cases) {
    const Builder::LiveIndex index(c.live2D);
    // The last argument, the names already taken, is empty, so no case depends on another.
    Builder::Match match = Builder::matchLive2D(c.input, index, c.expressions, {});
    // As an optional, a missing parameter compares equal to the nullopt of the unmatched cases.
    std::optional<std::string> found;
    if (match.parameter) found = match.parameter->name;
    EXPECT_EQ(found, c.target) << c.what;
    EXPECT_EQ(match.confidence, c.confidence) << c.what;
  }
}

// MouthSmile comes before MouthSmileLeft among the inputs and takes ParamMouthSmile by the param
// prefix, which is why its confidence is exact.
TEST(VTSRecommendedMappingBuilderTest, AParameterGoesToTheEarliestInputOnly) {
  VTSMappingProfile profile = Builder::build("m", "M", {param("ParamMouthSmile", -1, 1)}, {}, 0);
  EXPECT_EQ(channelOf(profile, "MouthSmile").live2DParamID, "ParamMouthSmile");
  EXPECT_EQ(channelOf(profile, "MouthSmile").confidence, MappingConfidence::exact);
  // mouthsmileleft contains mouthsmile, but the parameter is taken.
  EXPECT_EQ(channelOf(profile, "MouthSmileLeft").live2DParamID, std::nullopt);
  EXPECT_EQ(channelOf(profile, "MouthSmileLeft").confidence, MappingConfidence::unmatched);
}

// Both names normalise to parambrows, and a lookup under that key gives the one listed first.
TEST(VTSRecommendedMappingBuilderTest, OfTwoAlikeNamesOnlyTheFirstIsReachableByName) {
  const std::vector<VTSLive2DParameter> live2D = {param("Param_Brows"), param("ParamBrows")};
  const Builder::LiveIndex index(live2D);
  Builder::Match first = Builder::matchLive2D("Brows", index, {}, {});
  ASSERT_NE(first.parameter, nullptr);
  EXPECT_EQ(first.parameter->name, "Param_Brows");
  // With the first taken, the second is still a containment candidate.
  Builder::Match second = Builder::matchLive2D("Brows", index, {}, {"Param_Brows"});
  // The taken set holds the model's own spelling. Compared in normalised form, Param_Brows would
  // rule out ParamBrows too and nothing would be found.
  ASSERT_NE(second.parameter, nullptr);
  EXPECT_EQ(second.parameter->name, "ParamBrows");
  EXPECT_EQ(second.confidence, MappingConfidence::fuzzy);
}

// A minimum of 30 with a maximum of -30 is kept in that order; sorting the pair would turn the
// parameter's direction round. The input side does not follow the parameter: it stays at -30 to 30
// for the angle and 0 to 1 for the eye.
TEST(VTSRecommendedMappingBuilderTest, AMatchedChannelCopiesTheParametersRangeAsItIs) {
  VTSMappingProfile profile = Builder::build("m", "M", {param("ParamAngleX", 30, -30), param("ParamEyeOpenL", 0, 2)},
                                             {}, 0);
  const MappingChannel& yaw = channelOf(profile, "FaceAngleX");
  EXPECT_EQ(yaw.live2DParamID, "ParamAngleX");
  EXPECT_EQ(std::vector<float>({yaw.inClampMin, yaw.inClampMax, yaw.outMapMin, yaw.outMapMax, yaw.outClampMin,
                                yaw.outClampMax}),
            std::vector<float>({-30, 30, 30, -30, 30, -30}));
  const MappingChannel& eye = channelOf(profile, "EyeOpenLeft");
  EXPECT_EQ(eye.live2DParamID, "ParamEyeOpenL");
  EXPECT_EQ(eye.outMapMax, 2);
  EXPECT_EQ(eye.inClampMax, 1);
}

// The input range decides where rest lands. Spread linearly from -1..1 onto -1..1, a gaze of 0
// gives 0. From the default 0..1 the same 0 would be the lower end and give -1, so a resting face
// would hold its eyes at one extreme.
TEST(VTSRecommendedMappingBuilderTest, InputRangesAreVTubeStudiosOwnWhenDeclaredSoRestMapsToRest) {
  // As VTube Studio declares them: the gaze and MouthX are signed.
  const Builder::InputRanges declared = {{"EyeLeftY", {-1, 1}}, {"MouthX", {-1, 1}}, {"FaceAngleX", {-45, 45}}};
  const std::vector<VTSLive2DParameter> live2D = {param("ParamEyeBallY", -1, 1), param("ParamMouthX", -1, 1),
                                                  param("ParamAngleX", -30, 30), param("ParamEyeOpenL", 0, 1)};
  const VTSMappingProfile profile = Builder::build("m", "M", live2D, {}, 0, declared);
  struct Case {
    std::string_view id;
    Builder::InRange in;
    float rest;      // the input at rest
    float restOut;   // where rest lands on the Live2D parameter
  };
  const Case cases[] = {
      {"EyeLeftY", {-1, 1}, 0, 0},
      {"MouthX", {-1, 1}, 0, 0},
      {"FaceAngleX", {-45, 45}, 0, 0},
      {"EyeOpenLeft", {0, 1}, 1, 1},  // not declared: the default range
  };
  for (const Case& c : cases) {
    const MappingChannel& channel = channelOf(profile, c.id);
    EXPECT_EQ((Builder::InRange{channel.inClampMin, channel.inClampMax}), c.in) << c.id;
    EXPECT_FLOAT_EQ(channel.evaluate(c.rest), c.restOut) << c.id;
    // The lookup on its own must agree with what build stored, including the fallback for
    // EyeOpenLeft.
    EXPECT_EQ(Builder::inRange(c.id, declared), c.in) << c.id;
  }
  // An unmatched input takes the declared range for its outputs too.
  const MappingChannel& gazeX = channelOf(Builder::build("m", "M", {}, {}, 0, {{"EyeLeftX", {-1, 1}}}), "EyeLeftX");
  EXPECT_EQ(std::vector<float>({gazeX.inClampMin, gazeX.inClampMax, gazeX.outMapMin, gazeX.outMapMax}),
            std::vector<float>({-1, 1, -1, 1}));
}

}  // namespace
}  // namespace kanvel::vts

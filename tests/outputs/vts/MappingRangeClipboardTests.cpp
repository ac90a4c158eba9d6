#include "outputs/vts/MappingRangeClipboard.h"
#include "outputs/vts/VTSCustomParameters.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace kanvel::vts {
namespace {

TEST(MappingRangeClipboardTest, TheTextIsOneCompactObjectWithTheElevenKeysInFieldOrder) {
  MappingRangeClipboard record;
  record.inClampMin = -30;
  record.outMapMax = 0.2f;
  record.inverted = true;
  EXPECT_EQ(record.encodedText(),
            R"({"inClampMin":-30,"inClampMax":1,"outClampMin":0,"outClampMax":1,"outMapMin":0,"outMapMax":0.2,)"
            R"("inverted":true,"inClampEnabled":false,"outMapEnabled":true,"outClampEnabled":false,)"
            R"("smoothingStrength":0.2})");
  EXPECT_EQ(MappingRangeClipboard::decode(*record.encodedText()), record);

  record.outClampMax = NAN;
  EXPECT_EQ(record.encodedText(), std::nullopt);
}

TEST(MappingRangeClipboardTest, DecodingTakesDefaultsAndRefusesWrongTypes) {
  struct Case {
    std::string text;
    std::optional<MappingRangeClipboard> expected;
  };
  MappingRangeClipboard partial;
  partial.outMapMax = 5;
  partial.outMapEnabled = false;
  MappingRangeClipboard strong;
  strong.smoothingStrength = 5;  // not clamped until it is pasted
  const std::vector<Case> cases = {
      {"{}", MappingRangeClipboard{}},
      {R"({"unrelated": "keys"})", MappingRangeClipboard{}},
      {R"({"outMapMax": 5, "outMapEnabled": false, "inverted": null})", partial},
      {R"({"smoothingStrength": 5})", strong},
      {R"({"inverted": 1})", std::nullopt},
      {R"({"inClampMin": "0"})", std::nullopt},
      {"[1, 2]", std::nullopt},
      {"plain words", std::nullopt},
      {"", std::nullopt},
      {R"({"unrelated": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(MappingRangeClipboard::decode(c.text), c.expected) << c.text;
}

TEST(MappingRangeClipboardTest, ThePrivateFormatWinsOverThePlainText) {
  MappingRangeClipboard inverted;
  inverted.inverted = true;
  const std::string privateText = *inverted.encodedText();
  EXPECT_EQ(MappingRangeClipboard::fromClipboardTexts(privateText, "{}"), inverted);
  EXPECT_EQ(MappingRangeClipboard::fromClipboardTexts(std::nullopt, R"({"inverted": false})"), MappingRangeClipboard{});
  EXPECT_EQ(MappingRangeClipboard::fromClipboardTexts("not a record", "{}"), std::nullopt);
  EXPECT_EQ(MappingRangeClipboard::fromClipboardTexts(std::nullopt, std::nullopt), std::nullopt);
}

TEST(MappingRangeClipboardTest, AClipboardTextWithoutAnyRangeKeyDoesNotPaste) {
  for (const char* text : {"{}", R"({"unrelated": "keys"})", R"({"outmapmax": 2})", "[]"}) {
    EXPECT_EQ(MappingRangeClipboard::fromClipboardTexts(std::nullopt, text), std::nullopt) << text;
    EXPECT_EQ(MappingRangeClipboard::fromClipboardTexts(text, std::nullopt), std::nullopt) << text;
  }
  MappingRangeClipboard smoothed;
  smoothed.smoothingStrength = 0.5f;
  EXPECT_EQ(MappingRangeClipboard::fromClipboardTexts(std::nullopt, R"({"smoothingStrength": 0.5})"), smoothed);
}

TEST(MappingRangeClipboardTest, CopyAlwaysSwitchesTheMapOnAndPasteKeepsTheChannelsIdentity) {
  MappingChannel source;
  source.id = "FaceAngleX";
  source.outMapEnabled = false;
  source.inClampEnabled = true;
  source.inClampMin = -10;
  source.outMapMax = 3;
  source.smoothingStrength = 0.7f;
  MappingRangeClipboard copied = MappingRangeClipboard::fromChannel(source);
  EXPECT_TRUE(copied.outMapEnabled);
  EXPECT_TRUE(copied.inClampEnabled);
  EXPECT_EQ(copied.inClampMin, -10);
  EXPECT_EQ(copied.smoothingStrength, 0.7f);

  MappingChannel target;
  target.id = "MouthOpen";
  target.live2DParamID = "ParamMouthOpenY";
  target.enabled = false;
  target.confidence = MappingConfidence::fuzzy;
  MappingRangeClipboard record = copied;
  record.outMapEnabled = false;
  record.smoothingStrength = 5;
  MappingChannel pasted = record.pastedOnto(target);
  EXPECT_EQ(pasted.id, "MouthOpen");
  EXPECT_EQ(pasted.live2DParamID, "ParamMouthOpenY");
  EXPECT_FALSE(pasted.enabled);
  EXPECT_EQ(pasted.confidence, MappingConfidence::fuzzy);
  EXPECT_TRUE(pasted.outMapEnabled);
  EXPECT_TRUE(pasted.inClampEnabled);
  EXPECT_EQ(pasted.inClampMin, -10);
  EXPECT_EQ(pasted.outMapMax, 3);
  EXPECT_EQ(pasted.smoothingStrength, 1);
  record.smoothingStrength = NAN;
  EXPECT_EQ(record.pastedOnto(target).smoothingStrength, 0);
}

TEST(VTSCustomParametersTest, TheRangeIsTheWidestOfTheChannelsThreeRangesWhateverTheFlags) {
  auto make = [](float inLo, float inHi, float clampLo, float clampHi, float mapLo, float mapHi) {
    MappingChannel c;
    c.id = "JawOpen";
    c.inClampMin = inLo;
    c.inClampMax = inHi;
    c.outClampMin = clampLo;
    c.outClampMax = clampHi;
    c.outMapMin = mapLo;
    c.outMapMax = mapHi;
    c.inClampEnabled = c.outClampEnabled = c.outMapEnabled = false;
    return c;
  };
  struct Case {
    MappingChannel channel;
    VTSCustomParameters::Range range;
  };
  const std::vector<Case> cases = {
      {make(0, 1, 0, 2, 0.5f, 1.5f), {0, 2}},
      {make(-1, 1, 0, 1, 0, 1), {-1, 1}},
      {make(0, 1, 0, 1, -5, 0.5f), {-5, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(VTSCustomParameters::rangeFor(c.channel), c.range);

  VTSMappingProfile profile;
  profile.channels = {cases[0].channel, cases[1].channel};  // the first "JawOpen" counts
  EXPECT_EQ(VTSCustomParameters::rangeFor("JawOpen", profile), (VTSCustomParameters::Range{0, 2}));
  EXPECT_EQ(VTSCustomParameters::rangeFor("EyeBlinkLeft", profile), (VTSCustomParameters::Range{0, 1}));
  EXPECT_EQ(VTSCustomParameters::rangeFor("JawOpen", std::nullopt), (VTSCustomParameters::Range{0, 1}));
}

}  // namespace
}  // namespace kanvel::vts

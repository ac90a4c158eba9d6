/*
 * Checks how emotion pattern profiles are read from JSON, written back and filled with defaults,
 * together with the shape table and the error texts. Reading is lenient about absent keys and
 * strict about wrong types: fromJSON either returns a complete profile or nothing plus a
 * description of the first problem. A profile leaves in two forms, an indented file that reads
 * back equal and a compact bridge payload that spells out the channels of each term. The default
 * rules come from a mapping of expression names to emotions, which also supplies thresholds,
 * durations and shapes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "EmotionTestSupport.h"
#include "pipeline/emotions/EmotionPatternDefaults.h"
#include "pipeline/emotions/EmotionPatternError.h"
#include "pipeline/emotions/EmotionPatternProfile.h"
#include "settings/L10n.h"
#include "support/Resources.h"

namespace kanvel {
namespace {

using nlohmann::json;
using Shape = EmotionTriggerShape;
// A fixed time handed to the reader, which uses it as updatedAt when the document has none.
// Passing it in keeps the results independent of the real clock.
constexpr double kNow = 700000000.0;

// The order of the terms is kept, so the comparisons below also fail when the right shapes come in
// a different order.
std::vector<Shape> shapesOf(const EmotionRule& rule) {
  std::vector<Shape> shapes;
  for (const auto& term : rule.terms) shapes.push_back(term.shape);
  return shapes;
}

// Accepts 36 characters with dashes at positions 8, 13, 18 and 23 and uppercase hex digits
// everywhere else. Version and variant digits are not looked at.
bool isUUIDText(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // One comparison covers both errors: a dash missing where it belongs and a dash where a digit
    // should be.
    if (dash != (text[i] == '-')) return false;
    // The cast matters because the character functions have undefined behaviour for negative
    // values, which a plain char can hold.
    if (!dash && !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    if (!dash && std::islower(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

void expectDefaultRules(const std::vector<EmotionRule>& rules) {
  // A wrong count has to stop here, before rules[1] is indexed. ASSERT_EQ leaves only this helper,
  // so the calling test carries on afterwards.
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].targetPreset, "angry");
  EXPECT_EQ(rules[0].displayName, "angry");
  EXPECT_DOUBLE_EQ(rules[0].activateThreshold, 0.44);
  EXPECT_DOUBLE_EQ(rules[0].enterDurationSec, 0.23);
  EXPECT_DOUBLE_EQ(rules[0].exitDurationSec, 0.24);
  EXPECT_EQ(shapesOf(rules[0]), std::vector<Shape>{Shape::browDown});
  EXPECT_EQ(rules[1].targetPreset, "happy");
  EXPECT_DOUBLE_EQ(rules[1].activateThreshold, 0.34);
  EXPECT_DOUBLE_EQ(rules[1].enterDurationSec, 0.25);
  EXPECT_DOUBLE_EQ(rules[1].exitDurationSec, 0.35);
  EXPECT_EQ(shapesOf(rules[1]), (std::vector<Shape>{Shape::mouthSmile, Shape::cheekSquint}));
  for (const auto& rule : rules) {
    EXPECT_TRUE(rule.enabled);
    EXPECT_FALSE(rule.isBinary);
    EXPECT_TRUE(isUUIDText(rule.id)) << rule.id;
  }
  EXPECT_NE(rules[0].id, rules[1].id);
}

TEST(EmotionPatternProfile, EmptyObjectReadsAsTheDefaultProfile) {
  const auto profile = EmotionPatternProfile::fromJSON("{}", kNow);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->format, "kanvel-emotion-pattern");
  EXPECT_EQ(profile->formatVersion, 3);
  EXPECT_EQ(profile->profileID, "default");
  EXPECT_TRUE(profile->enabled);
  EXPECT_DOUBLE_EQ(profile->updatedAt, kNow);
  expectDefaultRules(profile->rules);

  // Generated ids differ between two reads of the same text, so profiles from documents without
  // ids cannot be compared as a whole.
  const auto again = EmotionPatternProfile::fromJSON("{}", kNow);
  EXPECT_NE(again->rules[0].id, profile->rules[0].id) << "ids are fresh on every read";
}

TEST(EmotionPatternProfile, LenientReadOfRuleFields) {
  struct Case {
    std::string rule;  // the one rule object of the file
    double threshold;
    std::string displayName;
  };
  // Without an activateThreshold, the sensitivity s is capped at 1 and turned into 0.55 - 0.35 *
  // s, so 0.5 gives 0.375 and both 1 and 2 give 0.2. An explicit threshold is clamped to 0.05
  // through 0.95 and takes precedence over the sensitivity. With neither key the value is 0.35. An
  // empty display name counts as absent and falls back to the target.
  const std::vector<Case> cases = {
      {R"({"targetPreset":"x","sensitivity":1})", 0.2, "x"},
      {R"({"targetPreset":"x","sensitivity":2})", 0.2, "x"},
      {R"({"targetPreset":"x","sensitivity":0.5})", 0.375, "x"},
      {R"({"targetPreset":"x","sensitivity":0})", 0.55, "x"},
      {R"({"targetPreset":"x","activateThreshold":1.2})", 0.95, "x"},
      {R"({"targetPreset":"x","activateThreshold":-1})", 0.05, "x"},
      {R"({"targetPreset":"x","activateThreshold":0.5,"sensitivity":1})", 0.5, "x"},
      {R"({"targetPreset":"x"})", 0.35, "x"},
      {R"({"targetPreset":"x","displayName":""})", 0.35, "x"},
      {R"({"targetPreset":"x","displayName":"Shown"})", 0.35, "Shown"},
  };
  for (const Case& c : cases) {
    const auto profile = EmotionPatternProfile::fromJSON(R"({"rules":[)" + c.rule + "]}", kNow);
    ASSERT_TRUE(profile) << c.rule;
    ASSERT_EQ(profile->rules.size(), 1u);
    const EmotionRule& rule = profile->rules[0];
    EXPECT_NEAR(rule.activateThreshold, c.threshold, 1e-12) << c.rule;
    EXPECT_EQ(rule.displayName, c.displayName) << c.rule;
    EXPECT_TRUE(isUUIDText(rule.id)) << c.rule;
    EXPECT_TRUE(rule.enabled);
    EXPECT_FALSE(rule.isBinary);
    EXPECT_DOUBLE_EQ(rule.enterDurationSec, 0.25);
    EXPECT_DOUBLE_EQ(rule.exitDurationSec, 0.35);
    // Absent terms stay empty when a rule is read. The reader does not fill in shapes for the
    // target the way makeRule does.
    EXPECT_TRUE(rule.terms.empty());
  }
}

TEST(EmotionPatternProfile, ReadsOrRefusesWholeDocuments) {
  struct Case {
    std::string text;
    bool reads;
  };
  // Absent optional keys get defaults, but a key with the wrong type refuses the whole document,
  // and so does a single bad rule or term. A rule needs its targetPreset, and a term needs its id
  // and a known shape. Unknown keys are ignored, yet the nesting limit still applies to what is
  // inside them.
  const std::vector<Case> cases = {
      {R"({"formatVersion":1})", true},
      {R"({"formatVersion":"1"})", false},
      {R"({"format":"something-else","profileID":"p2","enabled":false,"rules":[],"updatedAt":5})", true},
      {R"({"rules":[{"displayName":"no target"}]})", false},
      {R"({"rules":[{"targetPreset":"x","terms":[{"shape":"jawOpen"}]}]})", false},
      {R"({"rules":[{"targetPreset":"x","terms":[{"id":"t","shape":"nose"}]}]})", false},
      {R"({"rules":[{"targetPreset":"x","terms":[{"id":"t","shape":"jawOpen"}]}]})", true},
      {R"({"rules":[{"targetPreset":"x","enabled":"yes"}]})", false},
      {R"({"rules":[{"targetPreset":"x","activateThreshold":"0.5"}]})", false},
      {R"({"rules":{}})", false},
      {R"({"enabled":1})", false},
      {R"({"unknownKey":[1,2,3]})", true},
      {R"({"unknownKey":)" + std::string(100, '[') + std::string(100, ']') + "}", false},  // nested too deep
      {R"([])", false},
      {R"({"rules":[)", false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::string problem;
    const auto profile = EmotionPatternProfile::fromJSON(c.text, kNow, &problem);
    EXPECT_EQ(profile.has_value(), c.reads) << c.text << " " << problem;
    if (profile) {
      // The version in memory is 3 whatever the document said, so the row with version 1 comes out
      // as 3 too.
      EXPECT_EQ(profile->formatVersion, 3) << c.text;
    } else {
      EXPECT_FALSE(problem.empty()) << c.text;
    }
  }
  // This picks the third row by index, so rows added to the table must go after it or the index
  // has to change.
  const auto other = EmotionPatternProfile::fromJSON(cases[2].text, kNow);
  EXPECT_EQ(other->format, "something-else");
  EXPECT_EQ(other->profileID, "p2");
  EXPECT_FALSE(other->enabled);
  EXPECT_TRUE(other->rules.empty()) << "an empty list is kept, not replaced by the defaults";
  EXPECT_DOUBLE_EQ(other->updatedAt, 5);
}

TEST(EmotionPatternProfile, WrittenFileIsSortedPrettyWithoutSensitivityAndReadsBackEqual) {
  // The rule mixes a sensitivity, which becomes a threshold of 0.2 on reading, with zero and
  // negative durations, so the round trip covers values away from the defaults.
  auto profile = *EmotionPatternProfile::fromJSON(
      R"({"profileID":"p","rules":[{"id":"R1","targetPreset":"Joy","sensitivity":1,"isBinary":true,
          "enterDurationSec":0,"exitDurationSec":-1,"terms":[{"id":"T1","shape":"browUp"}]}],"updatedAt":12.5})",
      kNow);
  // A built rule brings a generated id and default terms, which have to survive the round trip as
  // well.
  profile.rules.push_back(EmotionPatternDefaults::makeRule("blink"));
  const std::string text = *profile.toFileJSON();

  EXPECT_EQ(text.find("sensitivity"), std::string::npos);
  // Checks the raw text for an indent of two spaces and for sorted keys at the top level.
  EXPECT_NE(text.find("\n  \"enabled\": true,\n  \"format\": \"kanvel-emotion-pattern\""), std::string::npos) << text;
  const json document = json::parse(text);
  std::vector<std::string> ruleKeys;
  // nlohmann::json keeps object keys sorted after parsing, so this list proves which keys were
  // written but not their order in the file. The order is checked on the raw text further down.
  for (const auto& [key, value] : document["rules"][0].items()) ruleKeys.push_back(key);
  EXPECT_EQ(ruleKeys, (std::vector<std::string>{"activateThreshold", "displayName", "enabled", "enterDurationSec",
                                                "exitDurationSec", "id", "isBinary", "targetPreset", "terms"}));
  EXPECT_LT(text.find("\"activateThreshold\""), text.find("\"targetPreset\""));
  EXPECT_TRUE(document["formatVersion"].is_number_integer());

  // The later time would show up as a difference if the reader replaced the stored updatedAt of
  // 12.5 with the current time.
  const auto back = EmotionPatternProfile::fromJSON(text, kNow + 99);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, profile);
}

TEST(EmotionPatternProfile, NumbersJSONCannotCarryFailTheWriteAndTheBridge) {
  auto profile = EmotionPatternDefaults::defaultProfile(kNow);
  // JSON has no NaN, and a plain nlohmann::json dump would write null in its place. One such
  // number anywhere in a rule must make both writers return no text at all.
  profile.rules[0].exitDurationSec = std::nan("");
  EXPECT_FALSE(profile.toFileJSON());
  EXPECT_FALSE(profile.bridgeJSONText());
}

TEST(EmotionPatternProfile, BridgePayloadCarriesChannelsAndAggregation) {
  EmotionPatternProfile profile;
  // Both the profile and the rule are switched off to show that they are still sent, with their
  // flags, and not filtered out.
  profile.enabled = false;
  EmotionRule rule = testing::ruleOn("R", "surprised", {Shape::browUp, Shape::jawOpen}, 0.4, 0.1, 0.2);
  rule.enabled = false;
  rule.displayName = "Shown only in the editor";
  profile.rules = {rule};
  const json payload = json::parse(*profile.bridgeJSONText());
  EXPECT_EQ(payload["enabled"], false);
  ASSERT_EQ(payload["rules"].size(), 1u);
  const json& r = payload["rules"][0];
  EXPECT_EQ(r["id"], "R");
  EXPECT_EQ(r["targetPreset"], "surprised");
  EXPECT_EQ(r["enabled"], false);
  EXPECT_EQ(r["activateThreshold"], 0.4);
  EXPECT_EQ(r["isBinary"], false);
  EXPECT_EQ(r["enterDurationSec"], 0.1);
  EXPECT_EQ(r["exitDurationSec"], 0.2);
  EXPECT_FALSE(r.contains("displayName"));
  EXPECT_EQ(r["terms"][0]["shape"], "browUp");
  // Channel names are written out next to the shape, so whoever receives the payload needs no
  // shape table. Their order is part of the check, with the inner brow first.
  EXPECT_EQ(r["terms"][0]["channels"], json({"browInnerUp", "browOuterUpLeft", "browOuterUpRight"}));
  EXPECT_EQ(r["terms"][0]["aggregateMax"], true);
  EXPECT_EQ(r["terms"][1]["channels"], json({"jawOpen"}));
  EXPECT_EQ(r["terms"][1]["aggregateMax"], false);
  // The only string here that contains spaces is the display name, which is not sent, so a space
  // could only come from formatting.
  EXPECT_EQ(profile.bridgeJSONText()->find(' '), std::string::npos) << "compact";
}

TEST(EmotionPatternDefaults, CanonicalKeys) {
  struct Case {
    std::string name;
    std::optional<std::string> key;
  };
  // Letter case and surrounding whitespace are ignored, and synonyms such as Joy and Sorrow map to
  // one key. Names outside the table, including the empty one, give no key instead of a default.
  const std::vector<Case> cases = {
      {"happy", "happy"}, {"Joy", "happy"},        {"SORROW", "sad"},    {"sad", "sad"},
      {"Angry", "angry"}, {" Surprise\n", "surprised"}, {"surprised", "surprised"}, {"Fun", "relaxed"},
      {"relaxed", "relaxed"}, {"Neutral", "neutral"}, {"blink", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(EmotionPatternDefaults::canonicalEmotionKey(c.name), c.key) << c.name;
}

TEST(EmotionPatternDefaults, MakeRuleTakesNumbersAndTermsFromTheKey) {
  struct Case {
    std::string target;
    std::optional<std::string> canonical;
    double threshold, enter, exit;
    std::vector<Shape> shapes;
  };
  // The key is derived from the target unless one is passed in: wow alone would be unknown, but
  // with surprised it gets that emotion's shapes while keeping its own name. An unknown target
  // such as blink still gets a usable rule, with a smile term and the general numbers 0.35, 0.25
  // and 0.35.
  const std::vector<Case> cases = {
      {"Joy", std::nullopt, 0.34, 0.25, 0.35, {Shape::mouthSmile, Shape::cheekSquint}},
      {"blink", std::nullopt, 0.35, 0.25, 0.35, {Shape::mouthSmile}},
      {"Fun", std::nullopt, 0.25, 0.4, 0.5, {Shape::mouthSmile}},
      {"Sorrow", std::nullopt, 0.35, 0.25, 0.35, {Shape::mouthFrown, Shape::browDown}},
      {"wow", std::string("surprised"), 0.35, 0.25, 0.35, {Shape::browUp, Shape::eyeWide}},
      {"ANGRY", std::nullopt, 0.44, 0.23, 0.24, {Shape::browDown}},
  };
  for (const Case& c : cases) {
    const EmotionRule rule = EmotionPatternDefaults::makeRule(c.target, std::nullopt, c.canonical);
    EXPECT_EQ(rule.targetPreset, c.target);
    EXPECT_EQ(rule.displayName, c.target);
    EXPECT_DOUBLE_EQ(rule.activateThreshold, c.threshold) << c.target;
    EXPECT_DOUBLE_EQ(rule.enterDurationSec, c.enter) << c.target;
    EXPECT_DOUBLE_EQ(rule.exitDurationSec, c.exit) << c.target;
    EXPECT_EQ(shapesOf(rule), c.shapes) << c.target;
    EXPECT_TRUE(rule.enabled);
    EXPECT_FALSE(rule.isBinary);
  }
  EXPECT_EQ(EmotionPatternDefaults::makeRule("x", std::string("Label")).displayName, "Label");
}

TEST(EmotionTriggerShape, RegionsAndChannelsFollowTheShapeTable) {
  // The fixed count makes this test fail when a shape is added, as a reminder to extend the table
  // checks here.
  EXPECT_EQ(allCases<Shape>().size(), 8u);
  EXPECT_EQ(region(Shape::browUp), EmotionTriggerRegion::brow);
  EXPECT_EQ(region(Shape::eyeSquint), EmotionTriggerRegion::eyes);
  EXPECT_EQ(region(Shape::jawOpen), EmotionTriggerRegion::mouth);
  EXPECT_EQ(region(Shape::cheekSquint), EmotionTriggerRegion::cheek);
  for (auto shape : allCases<Shape>()) {
    // browUp is the one shape that combines its channels by maximum. A second such shape would
    // have to be listed here and considered in the scoring.
    EXPECT_EQ(isAggregateMax(shape), shape == Shape::browUp);
    EXPECT_FALSE(channels(shape).empty());
  }
}

TEST(EmotionPatternError, EveryMessageKeyExistsInBothLanguages) {
  const auto root = kanvel::testing::resourcePath("strings");
  for (const char* language : {"en", "ja"}) {
    const auto keys = L10n::allKeys(root / language);
    // Walking the declared keys means a new message is covered as soon as messageKeys lists it,
    // and a translation missing in just one language is reported with that language.
    for (auto key : EmotionPatternError::messageKeys()) {
      EXPECT_TRUE(std::find(keys.begin(), keys.end(), std::string(key)) != keys.end()) << language << " " << key;
    }
  }
  // The override is shared by the whole process, so it is cleared at the end. The checks between
  // use EXPECT and not ASSERT, because an early return would leave later tests in English.
  L10n::setOverrideLocale("en");
  const EmotionPatternError error{EmotionPatternError::Kind::notAnEmotionPattern, "/some/where/vts-mapping.json", {}};
  // The message names the file but leaves out its folder, so only the last part of the path may
  // appear.
  EXPECT_NE(error.localizedDescription().find("vts-mapping.json"), std::string::npos);
  EXPECT_EQ(error.localizedDescription().find("/some/where"), std::string::npos);
  L10n::setOverrideLocale(std::nullopt);
}

TEST(EmotionPatternProfileTest, AFailedReadNamesItsFirstFailure) {
  struct Case {
    const char* text;
    const char* problem;
  };
  // Two rows hold two errors each, and only the first may be reported: enabled before rules, and
  // the unknown shape in the first rule before the stray 7 after it. The texts are compared in
  // full, so rewording a message means changing its row.
  const Case cases[] = {
      {R"([])", "the document is not an object"},
      {R"({"enabled":"yes","rules":5})", "\"enabled\" is not a boolean"},
      {R"({"formatVersion":1.5})", "\"formatVersion\" is not an integer"},
      {R"({"rules":{}})", "\"rules\" is not an array"},
      {R"({"rules":[{}]})", "missing required key \"targetPreset\""},
      {R"({"rules":[{"targetPreset":"a","terms":[{"id":"t","shape":"nope"}]},7]})", "unknown trigger shape \"nope\""},
      {R"({"rules":[7]})", "a rule is not an object"},
  };
  for (const Case& c : cases) {
    // A new string per row keeps a message left by the previous row from satisfying the
    // comparison.
    std::string problem;
    EXPECT_EQ(EmotionPatternProfile::fromJSON(c.text, kNow, &problem), std::nullopt) << c.text;
    EXPECT_EQ(problem, c.problem) << c.text;
  }
}

}  // namespace
}  // namespace kanvel

/*
 * Tests the mapping profile as a value, without touching the disk: its conversion to and from
 * JSON, and the operations that change its channel list. A channel is identified by its id, and
 * the order of the list is part of what the tests fix. Times are passed in as plain numbers, so
 * tests can check which source updatedAt came from. The merge tests come last and cover how a
 * user's existing profile is combined with a newly recommended one, first on whole profiles and
 * then on single channels.
 */
#include "outputs/vts/VTSMappingProfile.h"

#include "pipeline/ExpressionMappingProfile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kanvel::vts {
namespace {

using nlohmann::json;

MappingChannel channel(std::string id, float outMax = 1) {
  MappingChannel c;
  c.id = std::move(id);
  c.outMapMax = outMax;
  return c;
}

// Indices 20 and 21 fix the border between the two groups: 21 standard inputs, then 50 more names,
// which makes 71.
TEST(VTSMappingProfileTest, CandidateInputIdsAreTheStandardInputsThenTheRemainingARKitNames) {
  auto ids = candidateInputIDs();
  ASSERT_EQ(ids.size(), 71u);
  EXPECT_EQ(ids[0], "FaceAngleX");
  EXPECT_EQ(ids[20], "FaceAngry");
  EXPECT_EQ(ids[21], "EyeBlinkLeft");
  EXPECT_EQ(ids.back(), "NoseSneerRight");
}

TEST(VTSMappingProfileTest, JSONRoundTripWritesTheCurrentFormatAndKeepsWhatWasRead) {
  const double date = *parseISO8601("2025-01-31T12:00:00Z");
  // The second channel has both id and inputID. Reading then takes inputID as the channel's id and
  // moves the value of id to live2DParamID, giving "MouthOpen" with the target "Param_Mouth". A
  // channel without inputID keeps its id.
  json file = {{"format", "something-else"},
               {"formatVersion", 7},
               {"modelID", "m1"},
               {"modelName", "Model"},
               {"channels", json::array({{{"id", "FaceAngleX"}, {"live2DParamID", "ParamAngleX"}},
                                         {{"id", "Param_Mouth"}, {"inputID", "MouthOpen"}}})},
               {"updatedAt", "2025-01-31T12:00:00Z"}};
  // The 5 is the fallback date. The file has a date of its own, so it must not show up in the
  // result.
  auto read = vtsMappingProfileFromJSON(file, 5);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().format, "something-else");
  EXPECT_EQ(read.value().formatVersion, 7);
  EXPECT_EQ(read.value().updatedAt, date);
  ASSERT_EQ(read.value().channels.size(), 2u);
  EXPECT_EQ(read.value().channels[1].id, "MouthOpen");
  EXPECT_EQ(read.value().channels[1].live2DParamID, "Param_Mouth");

  json written = vtsMappingProfileToJSON(read.value());
  EXPECT_EQ(written["format"], "kanvel-vts-mapping");
  EXPECT_EQ(written["formatVersion"], 1);
  EXPECT_EQ(written["updatedAt"], "2025-01-31T12:00:00Z");
  EXPECT_FALSE(written["channels"][1].contains("inputID"));
  // The written form has no inputID, so this read takes the plain id path and must still end with
  // equal channels.
  auto again = vtsMappingProfileFromJSON(written, 5);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value().channels, read.value().channels);
}

TEST(VTSMappingProfileTest, ReadingFailsOnAMissingModelOrIllTypedValues) {
  struct Case {
    json file;
    bool ok;
  };
  // A null modelName or channels is accepted like an absent one, but a null modelID fails because
  // the id is required. A value of the wrong type fails the whole read, as the version given as a
  // string shows.
  const std::vector<Case> cases = {
      {{{"modelID", "m"}}, true},
      {{{"modelID", "m"}, {"modelName", nullptr}, {"channels", nullptr}}, true},
      {json::object(), false},
      {{{"modelID", nullptr}}, false},
      {{{"modelID", 3}}, false},
      {{{"modelID", "m"}, {"channels", {{{"id", "A"}, {"confidence", "maybe"}}}}}, false},
      {{{"modelID", "m"}, {"updatedAt", "yesterday"}}, false},
      {{{"modelID", "m"}, {"formatVersion", "1"}}, false},
  };
  for (const Case& c : cases) {
    auto read = vtsMappingProfileFromJSON(c.file, 42);
    EXPECT_EQ(read.ok(), c.ok) << c.file.dump();
    // Without a date in the file, updatedAt takes the second argument.
    if (read.ok() && !c.file.contains("updatedAt")) {
      EXPECT_EQ(read.value().updatedAt, 42);
    }
  }
}

TEST(VTSMappingProfileTest, UpsertDeduplicateAndNormalise) {
  VTSMappingProfile profile;
  // The first A is dropped and the last one stays in its place, leaving B, A(2).
  profile.channels = {channel("A", 1), channel("B"), channel("A", 2)};
  auto unique = profile.deduplicated();
  ASSERT_EQ(unique.channels.size(), 2u);
  EXPECT_EQ(unique.channels[0].id, "B");
  EXPECT_EQ(unique.channels[1].outMapMax, 2);
  EXPECT_TRUE(VTSMappingProfile{}.deduplicated().channels.empty());

  // An id already in the list is replaced where it stands, so B stays at index 0. A new id such as
  // C goes to the end. Either way updatedAt becomes the time passed in.
  unique.upsert(channel("B", 5), 99);
  EXPECT_EQ(unique.channels[0].outMapMax, 5);
  EXPECT_EQ(unique.updatedAt, 99);
  unique.upsert(channel("C"), 100);
  EXPECT_EQ(unique.channels.back().id, "C");

  unique.channels[0].outMapEnabled = false;
  // Strengths end up between 0 and 1: 3 is cut to 1, and NAN, which compares false with every
  // bound, becomes 0.
  unique.channels[0].smoothingStrength = NAN;
  unique.channels[1].smoothingStrength = 3;
  unique.normalizeChannels();
  EXPECT_TRUE(unique.channels[0].outMapEnabled);
  EXPECT_EQ(unique.channels[0].outClampMax, 5);
  EXPECT_EQ(unique.channels[0].smoothingStrength, 0);
  EXPECT_EQ(unique.channels[1].smoothingStrength, 1);
}

TEST(VTSMappingProfileTest, MergeKeepsTheUsersEditsAndTakesNewTargets) {
  VTSMappingProfile existing;
  existing.modelID = "m";
  existing.modelName = "Old";
  MappingChannel edited = channel("FaceAngleX", 30);
  edited.inClampMin = -10;
  // SomethingElse is neither recommended nor a candidate id, so the merge drops it. EyeBlinkLeft
  // isn't recommended either, but it is a candidate id and survives.
  existing.channels = {edited, channel("EyeBlinkLeft"), channel("SomethingElse")};
  MappingChannel fuzzy = channel("MouthOpen");
  fuzzy.confidence = MappingConfidence::fuzzy;
  existing.channels.push_back(fuzzy);

  VTSMappingProfile recommended;
  recommended.modelID = "m";
  recommended.modelName = "New";
  MappingChannel target = channel("FaceAngleX");
  target.live2DParamID = "ParamAngleX";
  target.confidence = MappingConfidence::exact;
  MappingChannel mouth = channel("MouthOpen");
  mouth.live2DParamID = "ParamMouthOpenY";
  mouth.confidence = MappingConfidence::exact;
  recommended.channels = {target, mouth, channel("Brows")};
  recommended.updatedAt = 7;

  // The recommended channels come first in their own order, followed by the existing ones worth
  // keeping: FaceAngleX, MouthOpen, Brows, EyeBlinkLeft. FaceAngleX keeps the edited inClampMin of
  // -10 and gains the recommended target and confidence.
  auto merged = VTSMappingProfile::mergePreservingEdits(existing, recommended, 50);
  EXPECT_EQ(merged.modelName, "New");
  EXPECT_EQ(merged.updatedAt, 50);
  ASSERT_EQ(merged.channels.size(), 4u);
  EXPECT_EQ(merged.channels[0].id, "FaceAngleX");
  EXPECT_EQ(merged.channels[0].inClampMin, -10);
  EXPECT_EQ(merged.channels[0].live2DParamID, "ParamAngleX");
  EXPECT_EQ(merged.channels[0].confidence, MappingConfidence::exact);
  EXPECT_EQ(merged.channels[1].confidence, MappingConfidence::fuzzy);
  EXPECT_EQ(merged.channels[2].id, "Brows");
  EXPECT_EQ(merged.channels[3].id, "EyeBlinkLeft");  // a candidate id the recommendation lacks

  // For another model the old edits mean nothing, so the recommendation is taken whole. Its own
  // updatedAt of 7 stays, and the 50 passed in is ignored.
  existing.modelID = "other";
  auto replaced = VTSMappingProfile::mergePreservingEdits(existing, recommended, 50);
  EXPECT_EQ(replaced, recommended.deduplicated());
  EXPECT_EQ(replaced.updatedAt, 7);
}

// One existing channel against one recommended channel of the same id: what the merge keeps.
TEST(VTSMappingProfileTest, MergeKeepsEditsChannelByChannel) {
  // The outMax argument stands for the user's edit. The recommended channels leave it at 1, so a 7
  // in the result can only come from the existing channel.
  auto with = [](std::optional<std::string> target, MappingConfidence confidence, float outMax = 1) {
    MappingChannel c = channel("FaceAngleX", outMax);
    c.live2DParamID = std::move(target);
    c.confidence = confidence;
    return c;
  };
  using C = MappingConfidence;
  struct Case {
    const char* what;
    MappingChannel existing;
    MappingChannel recommended;
    MappingChannel expected;
  };
  const std::vector<Case> cases = {
      {"an untargeted edit gains the target and its confidence", with(std::nullopt, C::unmatched, 7),
       with("ParamAngleX", C::exact), with("ParamAngleX", C::exact, 7)},
      {"a fuzzy untargeted edit stays fuzzy", with(std::nullopt, C::fuzzy, 7), with("ParamAngleX", C::exact),
       with("ParamAngleX", C::fuzzy, 7)},
      {"an existing target stays", with("ParamHeadX", C::fuzzy, 7), with("ParamAngleX", C::exact),
       with("ParamHeadX", C::fuzzy, 7)},
      {"no new target: nothing changes", with(std::nullopt, C::unmatched, 7), with(std::nullopt, C::unmatched),
       with(std::nullopt, C::unmatched, 7)},
  };
  for (const Case& c : cases) {
    VTSMappingProfile existing;
    existing.modelID = "m";
    existing.channels = {c.existing};
    // Copied so that the model ids agree; with different ids the merge would take the
    // recommendation whole and the cases would test nothing.
    VTSMappingProfile recommended = existing;
    recommended.channels = {c.recommended};
    VTSMappingProfile merged = VTSMappingProfile::mergePreservingEdits(existing, recommended, 1);
    ASSERT_EQ(merged.channels.size(), 1u) << c.what;
    EXPECT_EQ(merged.channels[0], c.expected) << c.what;
  }
}

}  // namespace
}  // namespace kanvel::vts

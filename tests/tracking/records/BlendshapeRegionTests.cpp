/*
 * Checks how blendshape ids are assigned to face regions, how channels are grouped and ordered for
 * display, and how the natural string comparison and the region titles behave. Classification
 * picks a region from the name; grouping then gathers channels in region order and sorts inside
 * each group, known ids ahead of unlisted ones. Two tests change process-wide state, the C locale
 * and the language override, and put it back at their end. The title test also needs the resources
 * directory in an environment variable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "settings/L10n.h"
#include "tracking/records/BlendshapeNames.h"
#include "tracking/records/BlendshapeRegion.h"
#include "tracking/records/LocalizedStandardCompare.h"

namespace kanvel {
namespace {

// Stands in for the mapping channel: grouping only reads `id`; `tag` tells equal ids apart.
struct Channel {
  std::string id;
  int tag = 0;
  // Comparing the tag as well lets a test see whether two channels with the same id changed
  // places.
  bool operator==(const Channel&) const = default;
};

std::vector<std::string> ids(const std::vector<Channel>& channels) {
  std::vector<std::string> result;
  for (const auto& c : channels) result.push_back(c.id);
  return result;
}

TEST(BlendshapeRegion, RawValuesAndCaseOrder) {
  const auto& all = BlendshapeRegion::allCases();
  // A raw value is also the index into the case list: 0 to 8 convert both ways, and the neighbours
  // -1 and 9 give no region.
  for (int raw = 0; raw < 9; ++raw) {
    EXPECT_EQ(all[raw].rawValue(), raw);
    EXPECT_EQ(BlendshapeRegion::fromRawValue(raw), all[raw]);
  }
  EXPECT_EQ(BlendshapeRegion::fromRawValue(-1), std::nullopt);
  EXPECT_EQ(BlendshapeRegion::fromRawValue(9), std::nullopt);
  EXPECT_EQ(all.front(), BlendshapeRegion::head);
  EXPECT_EQ(all.back(), BlendshapeRegion::other);
  EXPECT_EQ(BlendshapeRegion(BlendshapeRegion::cheeks).titleKey(), "blendshape.group.cheeks");

  std::unordered_set<BlendshapeRegion> expanded = {BlendshapeRegion::eyes, BlendshapeRegion::eyes};
  // One element left out of two equal ones means that hashing and equality agree.
  EXPECT_EQ(expanded.size(), 1u);
}

TEST(BlendshapeRegion, Classify) {
  struct Case {
    std::string name;
    BlendshapeRegion expected;
  };
  // Tongue is looked for anywhere in the name, so it beats the eye and mouth beginnings. Letter
  // case and leading white space do not matter: "  faceangle_y" is trimmed and then matches the
  // head beginning. "angleYaw" lacks the "face" part and falls through to other.
  const Case cases[] = {
      {"FaceAngleX", BlendshapeRegion::head},
      {"FacePositionZ", BlendshapeRegion::head},
      {"eyeBlink_L", BlendshapeRegion::eyes},
      {"EyeOpenLeft", BlendshapeRegion::eyes},
      {"Brows", BlendshapeRegion::brows},
      {"browInnerUp", BlendshapeRegion::brows},
      {"jawOpen", BlendshapeRegion::jaw},
      {"mouthClose", BlendshapeRegion::mouth},
      {"MouthX", BlendshapeRegion::mouth},
      {"noseSneer_R", BlendshapeRegion::nose},
      {"cheekPuff", BlendshapeRegion::cheeks},
      {"CheekPuff", BlendshapeRegion::cheeks},
      {"tongue_out", BlendshapeRegion::tongue},
      {"TongueOut", BlendshapeRegion::tongue},
      {"mouthTongueCurl", BlendshapeRegion::tongue},  // the tongue test runs before the mouth prefix
      {"eye_tongue", BlendshapeRegion::tongue},
      {"  faceangle_y", BlendshapeRegion::head},
      {"face_angle_x", BlendshapeRegion::head},  // only its normalised form "faceAngleX" has the prefix
      {"\njawLeft", BlendshapeRegion::jaw},
      {"angleYaw", BlendshapeRegion::other},
      {"tongueOut", BlendshapeRegion::tongue},
      {"", BlendshapeRegion::other},
  };
  for (const auto& c : cases) {
    // The quotes make empty names and leading blanks visible in a failure message.
    EXPECT_EQ(BlendshapeRegion::classify(c.name), c.expected) << '"' << c.name << '"';
  }
  // Guards the built-in name list: a name added there without a matching region rule would land in
  // other and fail here.
  for (const auto& name : fallbackBlendshapeNames()) {
    EXPECT_NE(BlendshapeRegion::classify(name), BlendshapeRegion::other) << name;
  }
}

TEST(BlendshapeRegion, GroupsInCaseOrderWithDisplayOrderInside) {
  EXPECT_TRUE(BlendshapeRegion::groupedChannels(std::vector<Channel>{}).empty());

  const std::vector<Channel> channels = {{"mouthSmile_R"}, {"eyeBlink_R"}, {"jawOpen"}, {"eyeBlink_L"}};
  const auto groups = BlendshapeRegion::groupedChannels(channels);
  // Four channels fall into three regions, and regions without a channel produce no group. The
  // input starts with a mouth id, yet the eyes come first, and the left blink moves ahead of the
  // right one.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].region, BlendshapeRegion::eyes);
  EXPECT_EQ(ids(groups[0].channels), (std::vector<std::string>{"eyeBlink_L", "eyeBlink_R"}));
  EXPECT_EQ(groups[1].region, BlendshapeRegion::jaw);
  EXPECT_EQ(ids(groups[1].channels), (std::vector<std::string>{"jawOpen"}));
  EXPECT_EQ(groups[2].region, BlendshapeRegion::mouth);
  EXPECT_EQ(ids(groups[2].channels), (std::vector<std::string>{"mouthSmile_R"}));
}

TEST(BlendshapeRegion, TieBreaksAmongUnlistedIds) {
  struct Case {
    const char* name;
    std::vector<Channel> input;
    std::vector<Channel> expected;
  };
  // Each input stays within one region, so a single group shows the complete order. Plain byte
  // order would put "eye10" before "eye9" and "Mouthb" before "mouthA". The tags 1, 2, 3 on
  // "browX" show that the sort is stable.
  const Case cases[] = {
      {"normalised ids follow the listed ones, sorted by name",
       {{"eyeWideLeft"}, {"eyeBlinkLeft"}, {"eyeBlink_R"}, {"EyeOpenLeft"}},
       {{"eyeBlink_R"}, {"EyeOpenLeft"}, {"eyeBlinkLeft"}, {"eyeWideLeft"}}},
      {"digit runs compare by value", {{"eye10"}, {"eye9"}, {"eye100"}, {"eye1"}},
       {{"eye1"}, {"eye9"}, {"eye10"}, {"eye100"}}},
      {"case does not lead the order", {{"mouthZ"}, {"Mouthb"}, {"mouthA"}}, {{"mouthA"}, {"Mouthb"}, {"mouthZ"}}},
      {"same id keeps input order", {{"browX", 1}, {"browInnerUp"}, {"browX", 2}, {"browX", 3}},
       {{"browInnerUp"}, {"browX", 1}, {"browX", 2}, {"browX", 3}}},
      {"listed spelling is exact", {{"TongueOut"}, {"tongueout"}, {"tongue_out"}},
       {{"tongue_out"}, {"TongueOut"}, {"tongueout"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto groups = BlendshapeRegion::groupedChannels(c.input);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].channels, c.expected);
  }
}

TEST(BlendshapeRegion, GroupingDoesNotFollowTheProcessLocale) {
  const std::vector<Channel> input = {{"mouthÄ"}, {"mouthZ"}, {"mouth_a2"}, {"mouthA10"}, {"mouthA2"}, {"mouth b"}};
  const auto before = BlendshapeRegion::groupedChannels(input);
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string behind the pointer.
  const std::string saved = previous ? previous : "C";
  for (const char* locale : {"de_DE.UTF-8", "C.UTF-8", "C"}) {
    // Locales not installed on the machine are skipped; "C" exists everywhere, so the comparison
    // runs at least once.
    if (std::setlocale(LC_ALL, locale) == nullptr) continue;
    SCOPED_TRACE(locale);
    const auto after = BlendshapeRegion::groupedChannels(input);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].channels, before[0].channels);
  }
  std::setlocale(LC_ALL, saved.c_str());
  // Space and underscore come before digits and letters, 2 comes before 10, and "Ä" follows "Z"
  // instead of sitting next to "A" as German collation would place it.
  EXPECT_EQ(ids(before[0].channels),
            (std::vector<std::string>{"mouth b", "mouth_a2", "mouthA2", "mouthA10", "mouthZ", "mouthÄ"}));
}

TEST(LocalizedStandardCompare, Ordering) {
  struct Case {
    std::string a;
    std::string b;
    int expected;
  };
  // Letters decide before case does, so "ABC" precedes "abd"; with equal letters, lower case goes
  // first. Digit runs of equal value are ordered by fewer leading zeros: a1, a01, a001. The run of
  // twenty nines exceeds 64 bits, so it cannot be compared by converting to a built-in integer of
  // that size.
  const Case cases[] = {
      {"a2", "a10", -1},   {"a10", "a2", 1},     {"abc", "ABD", -1}, {"ABC", "abd", -1},
      {"abc", "abc", 0},   {"abc", "ABC", -1},   {"a1", "a01", -1},  {"a01", "a001", -1},
      {"a", "ab", -1},     {"", "a", -1},        {"a b", "a_b", -1}, {"a_b", "a1", -1},
      {"a9", "ab", -1},    {"x99999999999999999999", "x100000000000000000000", -1},
      {"zz", "Ä", -1},     {"a0", "a", 1},
  };
  for (const auto& c : cases) {
    const int result = localizedStandardCompare(c.a, c.b);
    // Reduces the result to -1, 0 or 1, as just its sign is of interest.
    EXPECT_EQ((result > 0) - (result < 0), c.expected) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign; sorting with an inconsistent comparison would be
    // undefined.
    const int reverse = localizedStandardCompare(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(BlendshapeRegion, TitleKeysExistInEveryLanguage) {
  const char* root = std::getenv("KANVEL_RESOURCES_DIR");
  ASSERT_NE(root, nullptr);
  for (const char* language : {"en", "ja"}) {
    const auto bundle = std::filesystem::path(root) / "strings" / language;
    for (BlendshapeRegion region : BlendshapeRegion::allCases()) {
      const std::string key(region.titleKey());
      const std::string text = L10n::lookup(bundle, key);
      // A text equal to its own key counts as a missing translation.
      EXPECT_NE(text, key) << language << " lacks " << key;
      EXPECT_FALSE(text.empty());
    }
  }
  L10n::setOverrideLocale("ja");
  EXPECT_EQ(L10n::t(BlendshapeRegion(BlendshapeRegion::eyes).titleKey()), "目");
  L10n::setOverrideLocale("en");
  EXPECT_EQ(L10n::t(BlendshapeRegion(BlendshapeRegion::eyes).titleKey()), "Eyes");
  // The override outlasts a single call, so it is cleared here to keep the language from leaking
  // into later tests.
  L10n::setOverrideLocale(std::nullopt);
}

}  // namespace
}  // namespace kanvel

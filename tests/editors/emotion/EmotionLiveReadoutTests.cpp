/*
 * Checks the parts of the emotion editor that need no window: the texts made from a rule's live
 * state, the timer that drives sampling and meters, the string tables and the shown names of
 * expressions. The readout tests feed plain state values in and compare the finished text, so they
 * fix the rounding and clamping as well as the wording. The language override is shared by the
 * whole process, which is why tests that compare translated text set it first.
 */
#include "editors/emotion/EmotionEditorLabels.h"
#include "editors/emotion/EmotionEditorTimeline.h"
#include "editors/emotion/EmotionLiveReadout.h"
#include "platform/time/FakeClock.h"
#include "settings/L10n.h"
#include "support/Resources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

using namespace kanvel;

TEST(EmotionLiveReadout, AnUnevaluatedRuleReadsAsZeroAndIdle) {
  L10n::setOverrideLocale("en");
  // No rule has a live state here, so the lookup has to fall back to zeros instead of failing, and
  // the same holds below for a term id the state does not contain.
  const auto state = EmotionLiveReadout::stateFor({}, "missing");
  EXPECT_EQ(EmotionLiveReadout::matchBadgeText(state), "Match 0%");
  EXPECT_EQ(EmotionLiveReadout::activeIdleText(state), "Idle");
  EXPECT_EQ(EmotionLiveReadout::termScoreText(state, "t"), "0%");
}

TEST(EmotionLiveReadout, BadgeAndScoresFollowWeightAndRaw) {
  L10n::setOverrideLocale("en");
  struct Case {
    double raw, weight;
    const char* badge;
    const char* activeIdle;
  };
  // Weight alone decides between active and idle, and it has to exceed 0.02. The match is the raw
  // score times 100, rounded and kept within 0 to 100: 1.4 reads 100 %, -0.3 reads 0 %, and 0.005
  // gives 0.5, which rounds up to 1 %.
  const Case cases[] = {
      {0.42, 0.02, "Match 42%", "Idle"},  // 0.02 is not winning
      {0.42, 0.0201, "Active", "Active"},
      {1.4, 0, "Match 100%", "Idle"},
      {-0.3, 0, "Match 0%", "Idle"},
      {0.005, 0, "Match 1%", "Idle"},  // halves away from zero
  };
  for (const auto& c : cases) {
    EmotionRuleLiveState state;
    state.raw = c.raw;
    state.weight = c.weight;
    EXPECT_EQ(EmotionLiveReadout::matchBadgeText(state), c.badge) << c.raw << " " << c.weight;
    EXPECT_EQ(EmotionLiveReadout::activeIdleText(state), c.activeIdle) << c.weight;
  }
  EmotionRuleLiveState scored;
  // Term scores are not capped as the badge is: 1.25 reads 125 %, where a raw match of 1.4 reads
  // 100 %.
  scored.termScores = {{"a", 1.25}, {"b", 0.4}};
  EXPECT_EQ(EmotionLiveReadout::termScoreText(scored, "a"), "125%");
  EXPECT_EQ(EmotionLiveReadout::termScoreText(scored, "b"), "40%");
}

TEST(EmotionLiveReadout, SecondsReadoutHasTwoDecimalsWhateverTheLocale) {
  EXPECT_EQ(EmotionLiveReadout::secondsText(1.5), "1.50s");
  EXPECT_EQ(EmotionLiveReadout::secondsText(0), "0.00s");
  EXPECT_EQ(EmotionLiveReadout::secondsText(0.25), "0.25s");
}

// One timer: samples every 0.05 s and meters every 0.2 s, both on the epoch grid, whenever the
// editor was opened.
TEST(EmotionEditorTimeline, SamplesAndMetersShareOneGridFromTheEpoch) {
  // The start lies off the grid on purpose. The next multiple of 0.05 is 3000.15, so the first
  // sample comes after 0.02 s and not a full period after the timeline was made.
  time::FakeClock clock(time::monotonicTime(10), time::wallTimeFromReferenceDate(3000.13));
  EmotionEditorTimeline timeline(clock);
  std::vector<double> samples, meters;
  auto a = timeline.signalSample.connect([&](double now) { samples.push_back(now); });
  auto b = timeline.signalMeters.connect(
      [&] { meters.push_back(time::secondsSinceReferenceDate(clock.wallNow())); });
  // This ends at 3000.63. Samples fall on 3000.15, 3000.20 and so on up to 3000.60, which makes
  // ten; meters fall on 3000.2, 3000.4 and 3000.6, which makes three.
  clock.advance(time::Seconds(0.5));
  ASSERT_EQ(samples.size(), 10u);
  EXPECT_NEAR(samples.front(), 3000.15, 1e-9);
  EXPECT_NEAR(samples.back(), 3000.60, 1e-9);
  ASSERT_EQ(meters.size(), 3u);
  for (size_t i = 0; i < meters.size(); ++i) EXPECT_NEAR(meters[i], 3000.2 + 0.2 * static_cast<double>(i), 1e-6);
  // The handlers write to the local vectors, which are destroyed before the timeline, so both are
  // detached first.
  a.disconnect();
  b.disconnect();
}

// Every key the emotion editor looks up, in both string tables.
TEST(EmotionEditorStrings, EveryKeyExistsInEnglishAndJapanese) {
  std::vector<std::string> keys = {
      "emotion.pattern.title", "emotion.pattern.help", "emotion.pattern.waiting_model", "emotion.pattern.needs_avatar_mode",
      "emotion.pattern.import_failed",
      "emotion.pattern.add_expression", "emotion.pattern.add_expression_help", "emotion.pattern.add_expression_empty",
      "emotion.pattern.save", "emotion.pattern.load", "emotion.pattern.reset", "emotion.pattern.reset_confirm.title",
      "emotion.pattern.reset_confirm.message", "emotion.pattern.reset_confirm.reset", "emotion.pattern.reset_confirm.cancel",
      "emotion.pattern.file_type", "emotion.pattern.move_up", "emotion.pattern.move_down", "emotion.pattern.expand",
      "emotion.pattern.collapse", "emotion.pattern.delete_confirm.title", "emotion.pattern.delete_confirm.message",
      "emotion.pattern.delete_confirm.cancel", "emotion.pattern.remove_expression", "emotion.pattern.triggers",
      "emotion.pattern.add_term", "emotion.pattern.binary", "emotion.pattern.enter", "emotion.pattern.exit",
      "emotion.pattern.state.active", "emotion.pattern.state.idle", "emotion.pattern.match_percent",
      "emotion.pattern.activate_threshold", "emotion.pattern.threshold_bar_help", "emotion.pattern.similarity",
      "emotion.calibrate.start", "emotion.calibrate.title", "emotion.calibrate.intro", "emotion.calibrate.cancel",
      "emotion.calibrate.begin", "emotion.calibrate.hold", "emotion.calibrate.hold_hint", "emotion.calibrate.seconds_left",
      "emotion.calibrate.pick_regions", "emotion.calibrate.strength_hint", "emotion.calibrate.apply"};
  // These keys are put together from a prefix and a shape or region name, so a new shape or region
  // needs its name added here to be covered.
  for (const char* shape : {"browDown", "browUp", "eyeWide", "eyeSquint", "mouthSmile", "mouthFrown", "jawOpen", "cheekSquint"}) {
    keys.push_back(std::string("emotion.term.") + shape);
  }
  for (const char* region : {"brow", "eyes", "mouth", "cheek"}) keys.push_back(std::string("emotion.region.") + region);
  const std::filesystem::path root = kanvel::testing::resourcePath("strings");
  for (const char* language : {"en", "ja"}) {
    const std::vector<std::string> present = L10n::allKeys(root / language);
    // Stops at once when a language has no tables, which gives one clear message in place of a
    // failure for each key.
    ASSERT_FALSE(present.empty()) << "no string tables for " << language;
    for (const std::string& key : keys) {
      EXPECT_NE(std::find(present.begin(), present.end(), key), present.end()) << language << " " << key;
    }
  }
}

// The default rules are named after the avatar's standard expressions ("happy", "angry"): the
// editor shows those in the interface's language, any other name as the user or the model gave it.
TEST(EmotionEditorLabels, StandardExpressionNamesAreShownInTheInterfacesLanguage) {
  struct Case {
    const char* language;
    const char* name;
    const char* shown;
  };
  // The match is exact and case-sensitive: in Japanese "happy" is translated, while "Happy" counts
  // as a given name and stays as it is. "joy" and "happy" share one translation.
  const Case cases[] = {
      {"ja", "happy", "喜び"}, {"ja", "angry", "怒り"}, {"ja", "joy", "喜び"},
      {"en", "happy", "Happy"}, {"ja", "Happy", "Happy"}, {"ja", "wink_custom", "wink_custom"},
  };
  for (const Case& c : cases) {
    L10n::setOverrideLocale(std::string(c.language));
    EXPECT_EQ(EmotionEditorLabels::ruleTitle(c.name), c.shown) << c.language << " " << c.name;
  }
  // Removes the override so that later tests in the same process do not inherit the last case's
  // language.
  L10n::setOverrideLocale(std::nullopt);
}

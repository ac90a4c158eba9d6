/*
 * Checks how face-tracking values turn into expression weights, first through the plain scoring
 * functions and then through a controller that is ticked by hand. In the controller a snapshot
 * passes a time gate, is scored for each rule, is compared with a threshold that has hysteresis,
 * and then moves the winning rule's weight along its enter or exit ramp. Ticks build on each other
 * through the live states and the last tick time, so the clock has to move more than 45 ms before
 * a tick that should count. The expected weights follow from a step of 0.1 s on the first tick and
 * at most 0.05 s afterwards. The last tests cover retargeting rules to the expression names a
 * model offers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "EmotionTestSupport.h"
#include "pipeline/emotions/EmotionPatternEval.h"

namespace kanvel {
namespace {

using Shape = EmotionTriggerShape;
using testing::ruleOn;
using testing::snapshotWith;
using testing::monotonicSeconds;
using testing::wallSeconds;

// Every other channel is absent from this snapshot and therefore scores 0, so rules on other
// shapes stay idle.
TrackingSnapshot jaw(float value) { return snapshotWith({{"jawOpen", value}}); }

// GoogleTest builds a new object for each TEST_F, so no clock position or live state leaks between
// tests. Table-driven tests make their own ControllerFixture per row for the same reason.
class EmotionEngine : public ::testing::Test {
 protected:
  testing::ControllerFixture fixture;

  // Ticks once with jawOpen at `value`, one gate interval (plus a little) after the last tick.
  void step(EmotionPatternController& controller, float value, double seconds = 0.05) {
    // The clock moves first because the tick measures the time since the previous one. The default
    // of 0.05 s clears the gate and equals the longest step counted, so a ramp moves by exactly
    // 0.05 / duration.
    fixture.clock->advance(time::Seconds(seconds));
    controller.tick(jaw(value));
  }
};

TEST(EmotionPatternEval, ChannelValues) {
  struct Case {
    std::vector<std::pair<std::string, float>> blendshapes;
    std::string channel;
    double expected;
  };
  // Values somewhat above 1 are clamped, but larger ones are read as percentages: 1.2 gives 1.0,
  // while 1.6 gives 1.6 / 100 = 0.016 and 85 gives 0.85. Negative, NaN and absent values give 0.
  // The _L spelling answers for the Left channel and wins when both are present, whereas a
  // difference in letter case is not bridged.
  const std::vector<Case> cases = {
      {{{"jawOpen", 85}}, "jawOpen", 0.85},
      {{{"jawOpen", 1.2f}}, "jawOpen", 1.0},
      {{{"jawOpen", 1.6f}}, "jawOpen", 0.016},
      {{{"jawOpen", -0.3f}}, "jawOpen", 0.0},
      {{{"jawOpen", 0.5f}}, "mouthClose", 0.0},
      {{{"jawOpen", std::numeric_limits<float>::quiet_NaN()}}, "jawOpen", 0.0},
      {{{"eyeBlink_L", 0.25f}}, "eyeBlinkLeft", 0.25},
      {{{"eyeBlink_L", 0.25f}, {"eyeBlinkLeft", 0.75f}}, "eyeBlinkLeft", 0.25},
      {{{"JawOpen", 0.5f}}, "jawOpen", 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(EmotionPatternEval::channelValue(c.channel, snapshotWith(c.blendshapes)), c.expected, 1e-6)
        << c.channel << " " << c.blendshapes.front().second;
  }
}

TEST(EmotionPatternEval, TermScores) {
  struct Case {
    Shape shape;
    std::vector<std::pair<std::string, float>> blendshapes;
    double expected;
  };
  // browUp takes the larger of the inner brow and the mean of the two outer ones: max(0.2, (0.8 +
  // 0.6) / 2) = 0.7. The smile is a plain mean in which a missing side still counts as 0, so 0.4
  // on the left alone gives 0.4 / 2 = 0.2.
  const std::vector<Case> cases = {
      {Shape::browUp, {{"browInnerUp", 0.2f}, {"browOuterUpLeft", 0.8f}, {"browOuterUpRight", 0.6f}}, 0.7},
      {Shape::browUp, {{"browInnerUp", 0.9f}, {"browOuterUpLeft", 0.1f}, {"browOuterUpRight", 0.1f}}, 0.9},
      {Shape::mouthSmile, {{"mouthSmile_L", 0.4f}, {"mouthSmile_R", 0.8f}}, 0.6},
      {Shape::mouthSmile, {{"mouthSmileLeft", 0.4f}}, 0.2},
      {Shape::jawOpen, {{"jawOpen", 0.3f}}, 0.3},
      {Shape::cheekSquint, {}, 0.0},
  };
  for (const Case& c : cases) {
    const EmotionTerm term{"t", c.shape};
    EXPECT_NEAR(EmotionPatternEval::termScore(term, snapshotWith(c.blendshapes)), c.expected, 1e-6)
        << rawValue(c.shape);
  }
}

// With no earlier tick there is nothing to measure from, so a fixed 0.1 s is assumed. With an
// enter duration of 0.25 s the weight becomes 0.1 / 0.25 = 0.4.
TEST_F(EmotionEngine, FirstTickUsesATenthOfASecond) {
  auto controller = fixture.makeWith({ruleOn("R", "x", {Shape::jawOpen}, 0.35, 0.25)});
  EXPECT_FALSE(controller->lastTickTime());
  controller->tick(jaw(0.9f));
  const auto& state = controller->live().at("R");
  EXPECT_TRUE(state.active);
  EXPECT_NEAR(state.weight, 0.4, 1e-12);
  EXPECT_NEAR(state.raw, 0.9, 1e-6);
  EXPECT_NEAR(state.termScores.at("R-t0"), 0.9, 1e-6);
  // The stored time is the monotonic one, and it can be compared exactly because the clock has not
  // moved since the tick.
  EXPECT_EQ(controller->lastTickTime(), monotonicSeconds(*fixture.clock));
}

TEST_F(EmotionEngine, GateSkipsTicksWithin45MillisecondsAndCapsTheStep) {
  // An enter duration of 1 s makes the weight equal to the seconds counted so far, so each
  // assertion below reads directly as elapsed time.
  auto controller = fixture.makeWith({ruleOn("R", "x", {Shape::jawOpen}, 0.35, 1.0)});
  controller->tick(jaw(0.9f));  // weight 0.1
  const double firstTick = *controller->lastTickTime();
  // This is a copy of the whole map, so it keeps the old values while the controller goes on
  // changing its own.
  const auto before = controller->live();

  fixture.clock->advance(time::Seconds(0.030));
  // The input drops to 0 here so that a tick which was wrongly evaluated would lower the weight
  // and show up in the comparison.
  controller->tick(jaw(0.0f));
  EXPECT_EQ(controller->live(), before) << "a tick 30 ms after the last is skipped";
  EXPECT_EQ(controller->lastTickTime(), firstTick);

  // The gate counts from the last evaluated tick, not from the last call: 30 + 16 = 46 ms passes.
  // If the skipped tick had moved the reference time, only 16 ms would have gone by and this tick
  // would be dropped as well.
  fixture.clock->advance(time::Seconds(0.016));  // 46 ms since the last evaluation
  controller->tick(jaw(0.9f));
  EXPECT_NEAR(controller->live().at("R").weight, 0.1 + 0.046, 1e-9);

  fixture.clock->advance(time::Seconds(2.0));
  controller->tick(jaw(0.9f));
  EXPECT_NEAR(controller->live().at("R").weight, 0.1 + 0.046 + 0.05, 1e-9) << "a long pause counts as 50 ms";
}

TEST_F(EmotionEngine, WallClockSteppingBackDoesNotFreezeTheEngine) {
  auto controller = fixture.makeWith({ruleOn("R", "x", {Shape::jawOpen}, 0.35, 1.0)});
  controller->tick(jaw(0.9f));
  // Only the wall clock jumps; the monotonic clock keeps its course. An engine that timed ticks by
  // the wall clock would see a negative interval and stay behind the gate for the next hour.
  fixture.clock->shiftWall(time::Seconds(-3600));  // the user set the clock back an hour
  for (int i = 0; i < 3; ++i) {
    fixture.clock->advance(time::Seconds(0.05));
    controller->tick(jaw(0.9f));
  }
  EXPECT_NEAR(controller->live().at("R").weight, 0.1 + 3 * 0.05, 1e-9);
}

TEST_F(EmotionEngine, HysteresisSwitchesOnAtTheThresholdAndOffBelowTheRelease) {
  struct Case {
    double threshold;
    std::vector<float> raws;
    std::vector<bool> active;
  };
  // The release lies 0.02 under the threshold but never below 0.05, and the threshold itself is
  // capped at 0.95 before that. In the first row 0.34 occurs twice with different results: it
  // stays active after 0.3501 switched the rule on, and stays inactive after 0.3299 switched it
  // off.
  const std::vector<Case> cases = {
      // Threshold 0.35 releases at 0.33. Blendshape values are 32-bit floats, so the steps stay a
      // hair away from the boundaries.
      {0.35, {0.3499f, 0.3501f, 0.34f, 0.3301f, 0.3299f, 0.34f, 0.36f}, {false, true, true, true, false, false, true}},
      {0.06, {0.07f, 0.045f}, {true, false}},  // release is 0.05, not 0.04
      {0.06, {0.07f, 0.0501f}, {true, true}},
      {0.99, {0.9499f, 0.9501f, 0.9301f, 0.9299f}, {false, true, true, false}},  // evaluates as 0.95 / 0.93
  };
  for (const Case& c : cases) {
    // A new controller per row is needed because hysteresis depends on the previous active flag,
    // which would otherwise carry over from the row before.
    testing::ControllerFixture local;
    auto controller = local.makeWith({ruleOn("R", "x", {Shape::jawOpen}, c.threshold)});
    for (size_t i = 0; i < c.raws.size(); ++i) {
      local.clock->advance(time::Seconds(0.05));
      controller->tick(jaw(c.raws[i]));
      EXPECT_EQ(controller->live().at("R").active, c.active[i]) << "threshold " << c.threshold << " step " << i;
    }
  }
}

TEST_F(EmotionEngine, RulesWithoutTermsOrDisabledNeverActivateAndFadeOut) {
  // One rule has terms but is switched off, the other is enabled but has no terms. Both must score
  // 0 even with the jaw fully open.
  EmotionRule disabled = ruleOn("D", "d", {Shape::jawOpen}, 0.35, 0.25, 0.5);
  disabled.enabled = false;
  EmotionRule empty = ruleOn("E", "e", {}, 0.35, 0.25, 0.5);
  auto controller = fixture.makeWith({disabled, empty});
  controller->tick(jaw(1.0f));
  for (const char* id : {"D", "E"}) {
    const auto& state = controller->live().at(id);
    EXPECT_EQ(state.raw, 0);
    EXPECT_FALSE(state.active);
    EXPECT_TRUE(state.termScores.empty());
  }

  // A rule that is on its way out when it is disabled keeps falling by its exit ramp.
  auto ramping = fixture.makeWith({ruleOn("D", "d", {Shape::jawOpen}, 0.35, 0.1, 0.5)});
  // The enter duration equals the 0.1 s of the first tick, so the weight is full after a single
  // call.
  ramping->tick(jaw(1.0f));
  EXPECT_DOUBLE_EQ(ramping->live().at("D").weight, 1.0);
  EmotionRule off = ramping->profile().rules[0];
  off.enabled = false;
  // Updating the rule has to leave its live weight in place. The next tick then takes off 0.05 /
  // 0.5 = 0.1 and leaves 0.9, although the jaw is still fully open.
  ramping->updateRule(off);
  step(*ramping, 1.0f);
  EXPECT_NEAR(ramping->live().at("D").weight, 0.9, 1e-9);
  EXPECT_TRUE(ramping->live().at("D").termScores.empty());
}

TEST_F(EmotionEngine, DisabledProfileZeroesEveryLiveState) {
  auto controller = fixture.makeWith({ruleOn("A", "a", {Shape::jawOpen}), ruleOn("B", "b", {Shape::jawOpen})});
  controller->tick(jaw(1.0f));
  // Unlike a single disabled rule, a disabled profile does not ramp down: after the next tick each
  // state equals a default-constructed one.
  controller->setEnabled(false);
  step(*controller, 1.0f);
  for (const auto& [id, state] : controller->live()) EXPECT_EQ(state, EmotionRuleLiveState{}) << id;
  // The entries themselves stay in the map. This check also keeps the loop above from passing on
  // an empty map.
  EXPECT_EQ(controller->live().size(), 2u);
}

// At most one rule carries weight at a time. A rule can be active and still be held at 0 because
// another one won, so the active flag and the weight have to be checked separately.
TEST_F(EmotionEngine, OneWinnerInProfileOrder) {
  auto controller = fixture.makeWith({ruleOn("A", "a", {Shape::jawOpen}, 0.35, 0.25, 0.5),
                                      ruleOn("B", "b", {Shape::mouthSmile}, 0.35, 0.25, 0.5)});
  const auto both = snapshotWith({{"jawOpen", 0.9f}, {"mouthSmileLeft", 0.9f}, {"mouthSmileRight", 0.9f}});
  // Both rules score above their threshold, and A wins because it comes first in the profile. It
  // gets 0.1 / 0.25 = 0.4 on this first tick.
  controller->tick(both);
  EXPECT_NEAR(controller->live().at("A").weight, 0.4, 1e-12);
  EXPECT_TRUE(controller->live().at("B").active);
  EXPECT_EQ(controller->live().at("B").weight, 0);

  // Let A fill up, then drop it: it fades (inactive, weight still up) until B becomes active.
  for (int i = 0; i < 20; ++i) {
    fixture.clock->advance(time::Seconds(0.05));
    controller->tick(snapshotWith({{"jawOpen", 0.9f}}));
  }
  fixture.clock->advance(time::Seconds(0.05));
  // With no active rule left, A keeps its place and fades by 0.05 / 0.5 = 0.1, from 1.0 to 0.9.
  controller->tick(snapshotWith({}));
  EXPECT_FALSE(controller->live().at("A").active);
  EXPECT_NEAR(controller->live().at("A").weight, 0.9, 1e-9);
  fixture.clock->advance(time::Seconds(0.05));
  controller->tick(snapshotWith({{"mouthSmileLeft", 0.9f}, {"mouthSmileRight", 0.9f}}));
  // A is cut to 0 at once instead of finishing its exit ramp, while B starts from 0 and gains 0.05
  // / 0.25 = 0.2.
  EXPECT_EQ(controller->live().at("A").weight, 0) << "an active rule wins over one that is fading out";
  EXPECT_NEAR(controller->live().at("B").weight, 0.2, 1e-9);
}

TEST_F(EmotionEngine, EnterAndExitDurations) {
  struct Case {
    double enter, exit;
    bool isBinary;
    std::vector<float> raws;
    std::vector<double> weights;
  };
  // The first weight uses a step of 0.1 s and the later ones 0.05 s: with enter 0.25 that is 0.4
  // and then 0.2 more per tick until 1.0. A duration of zero or less jumps straight to the end
  // value, for binary rules and others alike.
  const std::vector<Case> cases = {
      {0.25, 0.35, false, {1, 1, 1, 1, 1, 1, 0}, {0.4, 0.6, 0.8, 1.0, 1.0, 1.0, 1.0 - 0.05 / 0.35}},
      {0.0, 0.5, false, {1, 0}, {1.0, 0.9}},
      {-1.0, 0.0, false, {1, 0}, {1.0, 0.0}},
      {0.4, 0.0, true, {1, 1}, {0.25, 0.375}},  // binary still ramps while a duration is positive
      {0.0, 0.0, true, {1, 0}, {1.0, 0.0}},
      {-2.0, -1.0, true, {1, 0}, {1.0, 0.0}},
  };
  for (const Case& c : cases) {
    testing::ControllerFixture local;
    EmotionRule rule = ruleOn("R", "x", {Shape::jawOpen}, 0.35, c.enter, c.exit);
    rule.isBinary = c.isBinary;
    auto controller = local.makeWith({rule});
    for (size_t i = 0; i < c.raws.size(); ++i) {
      // The first tick has no predecessor and needs no wait, but later ones would be skipped by
      // the gate if the clock stood still.
      if (i > 0) local.clock->advance(time::Seconds(0.05));
      controller->tick(jaw(c.raws[i]));
      EXPECT_NEAR(controller->live().at("R").weight, c.weights[i], 1e-9)
          << "enter " << c.enter << " exit " << c.exit << " binary " << c.isBinary << " step " << i;
    }
  }
}

TEST_F(EmotionEngine, TinyWeightsBecomeZero) {
  // After the first tick the weight is 0.4; an exit step of 0.39995 would leave 0.00005.
  auto controller = fixture.makeWith({ruleOn("R", "x", {Shape::jawOpen}, 0.35, 0.25, 0.05 / 0.39995)});
  controller->tick(jaw(1.0f));
  step(*controller, 0.0f);
  EXPECT_EQ(controller->live().at("R").weight, 0);
}

TEST_F(EmotionEngine, SyncRetargetsRulesToTheModelsNames) {
  struct Case {
    std::string target;
    std::vector<std::string> names;
    std::string expected;
  };
  // Names match without regard to case or through a shared emotion, as happy and Joy do. If
  // several fit, the lowercase standard name is preferred whatever its position, and otherwise the
  // first in the list wins. A name without a known emotion, such as blink, stays as it is even
  // when the model lacks it.
  const std::vector<Case> cases = {
      {"HAPPY", {"Happy", "happy"}, "happy"},
      {"HAPPY", {"happy", "Happy"}, "happy"},
      {"HAPPY", {"Happy", "HAppy"}, "Happy"},
      {"happy", {"Joy", "Neutral"}, "Joy"},
      {"blink", {"Joy", "Neutral"}, "blink"},
      {"Sorrow", {"Fun", "sad"}, "sad"},
      // A rule whose expression the model has under exactly that name stays on it.
      {"happy", {"joy", "happy"}, "happy"},
      {"Happy", {"Happy", "happy"}, "Happy"},
  };
  for (const Case& c : cases) {
    testing::ControllerFixture local;
    auto controller = local.makeWith({ruleOn("R", c.target, {Shape::mouthSmile})});
    controller->syncRules(c.names);
    const EmotionRule& rule = controller->profile().rules.at(0);
    EXPECT_EQ(rule.targetPreset, c.expected) << c.target << " with " << c.names.front();
    EXPECT_EQ(rule.displayName, c.expected) << c.target << " with " << c.names.front();
    // Reading the file back shows that the new target reached the disk and not just memory. The
    // time passed here plays no part in what is compared.
    const auto saved = EmotionPatternProfile::fromJSON(testing::readText(local.file), 0);
    EXPECT_EQ(saved->rules.at(0).targetPreset, c.expected) << "saved when retargeted";
  }
}

TEST_F(EmotionEngine, SyncThatChangesNothingSavesNothingButMendsLive) {
  auto controller = fixture.makeWith({ruleOn("A", "angry", {Shape::browDown})});
  controller->tick(jaw(0));
  EmotionPatternProfile imported = controller->profile();
  imported.rules.push_back(ruleOn("B", "blink", {Shape::jawOpen}));
  controller->applyImportedProfile(imported);
  const std::string fileBefore = testing::readText(fixture.file);
  // Moving the clock makes a rewritten file distinguishable if the write stamps it with the
  // current time.
  fixture.clock->advance(time::Seconds(10));

  int notified = 0;
  // The handler is connected after the import, so only notifications raised from here on are
  // counted.
  controller->signalProfileChanged.connect([&notified] { ++notified; });
  // The name angry is matched exactly and blink has no known emotion, so neither target moves.
  // Live still has to hold an entry for B, although no tick has run since B was imported.
  controller->syncRules({"angry", "Smile"});
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(testing::readText(fixture.file), fileBefore);
  EXPECT_EQ(controller->live().size(), 2u);
  EXPECT_TRUE(controller->live().count("B"));
}

TEST_F(EmotionEngine, ApplyModelExpressionsRemembersTheNamesAndSyncs) {
  auto controller = fixture.makeWith({ruleOn("R", "happy", {Shape::mouthSmile})});
  int notified = 0;
  controller->signalModelExpressionNamesChanged.connect([&notified] { ++notified; });
  controller->applyModelExpressions({"Joy", "Sorrow"});
  // Repeating the same list must not raise the signal again, so the count stays at 1.
  controller->applyModelExpressions({"Joy", "Sorrow"});
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(controller->modelExpressionNames(), (std::vector<std::string>{"Joy", "Sorrow"}));
  EXPECT_EQ(controller->profile().rules[0].targetPreset, "Joy");
}

}  // namespace
}  // namespace kanvel

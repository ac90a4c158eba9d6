#include "editors/emotion/EmotionCalibrationWizard.h"
#include "editors/emotion/EmotionEditorTimeline.h"
#include "EmotionEditorTestSupport.h"
#include "pipeline/PanelLiveMeterStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace kanvel;
using kanvel::testing::snapshotWith;
using Shape = EmotionTriggerShape;
using Region = EmotionTriggerRegion;

namespace {

constexpr double kStart = 700000000.0;

// A whole hold of 20 ticks on the same frame, as the timeline gives it when the face keeps still.
EmotionCalibrationWizard heldOn(const TrackingSnapshot& snapshot) {
  EmotionCalibrationWizard wizard;
  wizard.beginHold(kStart);
  for (int tick = 1; tick <= 20 && wizard.phase() == EmotionCalibrationWizard::Phase::holding; ++tick) {
    wizard.sampleFrame(kStart + 0.05 * tick, snapshot);
  }
  return wizard;
}

}  // namespace

// The hold runs on the editor's shared timeline from an injected clock and samples the meter store
// twenty times; with no face every shape scores 0, brow is proposed alone and the threshold stays.
TEST(EmotionCalibrationWizard, AllZeroHoldOnTheTimelineProposesBrowDownAtTheInitialThreshold) {
  time::FakeClock clock(time::monotonicTime(50), time::wallTimeFromReferenceDate(kStart + 0.01));
  PanelLiveMeterStore store;
  EmotionEditorTimeline timeline(clock);
  EmotionCalibrationWizard wizard;
  auto connection = timeline.signalSample.connect([&](double now) { wizard.sampleFrame(now, store.latest()); });
  clock.advance(time::Seconds(0.045));  // past the first tick, at kStart + 0.05
  wizard.beginHold(kStart + 0.05);
  EXPECT_EQ(wizard.secondsLeftText(), "1.0");
  clock.advance(time::Seconds(0.9));
  EXPECT_EQ(wizard.phase(), EmotionCalibrationWizard::Phase::holding);
  EXPECT_EQ(wizard.sampleCount(), 18);
  clock.advance(time::Seconds(0.1));

  ASSERT_EQ(wizard.phase(), EmotionCalibrationWizard::Phase::pickRegions);
  EXPECT_EQ(wizard.sampleCount(), 20);
  EXPECT_EQ(wizard.secondsLeftText(), "0.0");
  EXPECT_DOUBLE_EQ(wizard.progress(), 1.0);
  EXPECT_EQ(wizard.selectedRegions(), std::set<Region>{Region::brow});
  const EmotionCalibrationResult result = wizard.result();
  EXPECT_EQ(result.shapes, std::vector<Shape>{Shape::browDown});
  EXPECT_DOUBLE_EQ(result.activateThreshold, 0.35);
}

// The threshold is 85 % of the weakest proposed region, kept within 0.1..0.85; a fallback region
// at or below 0.05 leaves the initial value.
TEST(EmotionCalibrationWizard, ThresholdFollowsTheWeakestProposedRegion) {
  struct Case {
    float jawOpen;
    double expected;
  };
  const Case cases[] = {{1.0f, 0.85}, {0.5f, 0.425}, {0.18f, 0.153}, {0.06f, 0.1}, {0.0f, 0.35}};
  for (const auto& c : cases) {
    const auto wizard = heldOn(snapshotWith({{"jawOpen", c.jawOpen}}));
    EXPECT_NEAR(wizard.suggestedActivateThreshold(), c.expected, 1e-6) << c.jawOpen;
  }
}

// A hold of a single sample takes its score as the average; a region at or below 5 % is too weak to
// move the threshold.
TEST(EmotionCalibrationWizard, ASingleWeakSampleKeepsTheThreshold) {
  EmotionCalibrationWizard wizard;
  wizard.beginHold(kStart);
  wizard.sampleFrame(kStart + 1.0, snapshotWith({{"jawOpen", 0.0499f}}));
  ASSERT_EQ(wizard.phase(), EmotionCalibrationWizard::Phase::pickRegions);
  EXPECT_NEAR(wizard.regionStrength(Region::mouth), 0.0499, 1e-6);
  EXPECT_EQ(wizard.selectedRegions(), std::set<Region>{Region::mouth});
  EXPECT_DOUBLE_EQ(wizard.suggestedActivateThreshold(), 0.35);
}

#include "editors/emotion/EmotionThresholdBarModel.h"
#include "settings/L10n.h"

#include <gtest/gtest.h>

using namespace kanvel;

class EmotionThresholdBar : public ::testing::Test {
 protected:
  void SetUp() override { L10n::setOverrideLocale("en"); }
};

TEST_F(EmotionThresholdBar, LiveInputsLimitTheValuesAndJudgeWinningByWeight) {
  struct Case {
    double raw, weight, stored;
    EmotionThresholdBarInputs expected;
    const char* percent;
  };
  const Case cases[] = {
      {0.4, 0.02, 0.35, {0.4, 0.35, false}, "35%"},
      {0.4, 0.0201, 0.35, {0.4, 0.35, true}, "35%"},
      {-0.3, 0, 0.02, {0.0, 0.05, false}, "5%"},
      {1.4, 1, 0.99, {1.0, 0.95, true}, "95%"},
  };
  for (const auto& c : cases) {
    EmotionRuleLiveState state;
    state.raw = c.raw;
    state.weight = c.weight;
    const auto inputs = EmotionThresholdBarInputs::from(state, c.stored);
    EXPECT_EQ(inputs, c.expected) << c.raw << " " << c.weight << " " << c.stored;
    EXPECT_EQ(EmotionThresholdBarModel::percentText(inputs.threshold), c.percent);
  }
}

TEST_F(EmotionThresholdBar, FillNeverNarrowerThanTheTrackIsHigh) {
  EXPECT_DOUBLE_EQ(EmotionThresholdBarModel::fillWidth(0, 200), 4);
  EXPECT_DOUBLE_EQ(EmotionThresholdBarModel::fillWidth(-0.3, 200), 4);
  EXPECT_DOUBLE_EQ(EmotionThresholdBarModel::fillWidth(1.4, 200), 200);
  EXPECT_DOUBLE_EQ(EmotionThresholdBarModel::fillWidth(0.5, 200), 100);
}

// The pointer maps back onto the thumb's travel, and a drag can set only 0.1..0.9.
TEST_F(EmotionThresholdBar, DragPositionsMapOntoTheEditingRange) {
  struct Case {
    double x, width, expected;
  };
  const Case cases[] = {
      {9 + 182 * 0.5, 200, 0.5}, {-40, 200, 0.1}, {500, 200, 0.9}, {9, 200, 0.1}, {191, 200, 0.9},
      // Narrower than the thumb: the whole range lies within one point from the thumb's half-width.
      {9.5, 10, 0.5}, {8, 10, 0.1}, {10, 10, 0.9},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(EmotionThresholdBarModel::valueAt(c.x, c.width), c.expected, 1e-9) << c.x << " of " << c.width;
  }
  EXPECT_DOUBLE_EQ(EmotionThresholdBarModel::thumbCenterX(0.5, 200), 100);
}

TEST_F(EmotionThresholdBar, ADragShowsItsOwnValueUntilReleasedEvenWhenTheStoredOneChanges) {
  EmotionThresholdBarModel bar;
  EXPECT_NEAR(bar.dragChanged(9 + 182 * 0.7, 200), 0.7, 1e-9);
  EXPECT_TRUE(bar.isDragging());
  bar.thresholdChanged();  // someone else stored 0.3
  EXPECT_NEAR(bar.shownThreshold(0.3), 0.7, 1e-9);
  EXPECT_NEAR(bar.dragEnded(9 + 182 * 0.6, 200), 0.6, 1e-9);
  EXPECT_FALSE(bar.isDragging());
  EXPECT_DOUBLE_EQ(bar.shownThreshold(0.6), 0.6);
}

TEST_F(EmotionThresholdBar, AccessibilityStepsTwoPointsWithinTheEditingRange) {
  const EmotionThresholdBarModel bar;
  EXPECT_NEAR(bar.accessibilityStep(0.35, +1), 0.37, 1e-9);
  EXPECT_NEAR(bar.accessibilityStep(0.35, -1), 0.33, 1e-9);
  EXPECT_DOUBLE_EQ(bar.accessibilityStep(0.9, +1), 0.9);
  EXPECT_DOUBLE_EQ(bar.accessibilityStep(0.1, -1), 0.1);
  EXPECT_DOUBLE_EQ(bar.accessibilityStep(0.05, +1), 0.1);
  EXPECT_FALSE(bar.isDragging());
  EXPECT_EQ(EmotionThresholdBarModel::accessibilityValue(0.125, 0.35), "Similarity 13%, 35%");
  EXPECT_EQ(EmotionThresholdBarModel::accessibilityValue(-1, 0.9), "Similarity 0%, 90%");
}

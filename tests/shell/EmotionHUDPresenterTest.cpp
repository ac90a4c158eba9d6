#include "shell/EmotionHUDPresenter.h"

#include <gtest/gtest.h>

using namespace kanvel;

TEST(EmotionHUDPresenter, ChipsAboveTheThresholdStrongestFirst) {
  const std::vector<EmotionHUDRule> rules{{"a", "Joy", true}, {"b", "Anger", true}, {"c", "Sad", false},
                                          {"d", "Calm", true}, {"e", "Doubt", true}, {"f", "Gone", true}};
  const std::map<std::string, double> live{{"a", 0.3}, {"b", 0.02}, {"c", 0.9}, {"d", 0.3}, {"e", 0.021}};
  const std::vector<EmotionHUDChip> expected{{"a", "Joy", 0.3}, {"d", "Calm", 0.3}, {"e", "Doubt", 0.021}};
  EXPECT_EQ(presentEmotionChips(true, rules, live), expected);
  EXPECT_TRUE(presentEmotionChips(false, rules, live).empty());
}

TEST(EmotionHUDPresenter, PercentIsRoundedAndCapped) {
  const std::pair<double, std::string> cases[] = {{0.021, "2%"}, {0.42, "42%"}, {1.5, "150%"}, {3, "150%"}, {1.0, "100%"}};
  for (const auto& [weight, text] : cases) EXPECT_EQ(emotionChipPercent(weight), text) << weight;
}

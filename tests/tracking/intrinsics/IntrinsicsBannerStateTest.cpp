#include "tracking/intrinsics/IntrinsicsBannerState.h"
#include "platform/time/FakeClock.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace kanvel {
namespace {

TEST(IntrinsicsBannerStateTest, FinishedBannerClearsAfterThreeSeconds) {
  time::FakeClock timers;
  IntrinsicsBannerState state(timers);
  state.publish({"moge.estimating", "estimating", true});
  EXPECT_TRUE(state.isEstimatingIntrinsics());
  EXPECT_EQ(timers.pendingCount(), 0u);  // an estimating banner stays

  state.publish({"moge.done", "done 50°", false});
  EXPECT_FALSE(state.isEstimatingIntrinsics());
  EXPECT_EQ(state.mogeBannerMessage(), "done 50°");
  timers.advance(time::Seconds(2.9));
  EXPECT_EQ(state.mogeBannerMessage(), "done 50°");
  timers.advance(time::Seconds(0.1));
  EXPECT_EQ(state.mogeBannerMessage(), "");
}

TEST(IntrinsicsBannerStateTest, NewEstimateWithinThreeSecondsKeepsItsBanner) {
  time::FakeClock timers;
  IntrinsicsBannerState state(timers);
  state.publish({"moge.done", "done", false});
  timers.advance(time::Seconds(1));
  state.publish({"moge.reestimate", "again", true});
  timers.advance(time::Seconds(5));
  EXPECT_EQ(state.mogeBannerMessage(), "again");
  EXPECT_TRUE(state.isEstimatingIntrinsics());

  // A different finished banner is not cleared by the older block.
  state.publish({"moge.fallback", "fallback", false});
  timers.advance(time::Seconds(1));
  state.publish({"moge.cached", "cached", false});
  timers.advance(time::Seconds(2.5));
  EXPECT_EQ(state.mogeBannerMessage(), "cached");
  timers.advance(time::Seconds(0.5));
  EXPECT_EQ(state.mogeBannerMessage(), "");
}

TEST(IntrinsicsBannerStateTest, NotifiesOnlyOnChange) {
  time::FakeClock timers;
  IntrinsicsBannerState state(timers);
  std::vector<bool> estimating;
  std::vector<std::string> messages;
  state.signalIsEstimatingIntrinsicsChanged.connect([&](bool value) { estimating.push_back(value); });
  state.signalMogeBannerMessageChanged.connect([&](const std::string& value) { messages.push_back(value); });
  state.publish({"moge.estimating", "a", true});
  state.publish({"moge.estimating", "a", true});
  state.publish({"moge.done", "b", false});
  timers.advance(time::Seconds(3));
  EXPECT_EQ(estimating, (std::vector<bool>{true, false}));
  EXPECT_EQ(messages, (std::vector<std::string>{"a", "b", ""}));
}

TEST(IntrinsicsBannerStateTest, BlockAfterTheStateIsGoneDoesNothing) {
  time::FakeClock timers;
  {
    IntrinsicsBannerState state(timers);
    state.publish({"moge.done", "done", false});
  }
  timers.advance(time::Seconds(3));  // would touch freed memory if the block held the state strongly
  EXPECT_EQ(timers.pendingCount(), 0u);
}

}  // namespace
}  // namespace kanvel

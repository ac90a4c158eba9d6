#include "tracking/intrinsics/IntrinsicsBannerState.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace kanvel {
namespace {

// Main-thread delayed blocks run when the test steps the clock past their time.
class FakeTimers {
 public:
  IntrinsicsBannerState::ScheduleAfter scheduler() {
    return [this](double seconds, std::function<void()> block) { pending_.emplace(now_ + seconds, std::move(block)); };
  }
  void advance(double seconds) {
    now_ += seconds;
    while (!pending_.empty() && pending_.begin()->first <= now_) {
      auto block = std::move(pending_.begin()->second);
      pending_.erase(pending_.begin());
      block();
    }
  }
  size_t pending() const { return pending_.size(); }

 private:
  double now_ = 0;
  std::multimap<double, std::function<void()>> pending_;
};

TEST(IntrinsicsBannerStateTest, FinishedBannerClearsAfterThreeSeconds) {
  FakeTimers timers;
  IntrinsicsBannerState state(timers.scheduler());
  state.publish({"moge.estimating", "estimating", true});
  EXPECT_TRUE(state.isEstimatingIntrinsics());
  EXPECT_EQ(timers.pending(), 0u);  // an estimating banner stays

  state.publish({"moge.done", "done 50°", false});
  EXPECT_FALSE(state.isEstimatingIntrinsics());
  EXPECT_EQ(state.mogeBannerMessage(), "done 50°");
  timers.advance(2.9);
  EXPECT_EQ(state.mogeBannerMessage(), "done 50°");
  timers.advance(0.1);
  EXPECT_EQ(state.mogeBannerMessage(), "");
}

TEST(IntrinsicsBannerStateTest, NewEstimateWithinThreeSecondsKeepsItsBanner) {
  FakeTimers timers;
  IntrinsicsBannerState state(timers.scheduler());
  state.publish({"moge.done", "done", false});
  timers.advance(1);
  state.publish({"moge.reestimate", "again", true});
  timers.advance(5);
  EXPECT_EQ(state.mogeBannerMessage(), "again");
  EXPECT_TRUE(state.isEstimatingIntrinsics());

  // A different finished banner is not cleared by the older block.
  state.publish({"moge.fallback", "fallback", false});
  timers.advance(1);
  state.publish({"moge.cached", "cached", false});
  timers.advance(2.5);
  EXPECT_EQ(state.mogeBannerMessage(), "cached");
  timers.advance(0.5);
  EXPECT_EQ(state.mogeBannerMessage(), "");
}

TEST(IntrinsicsBannerStateTest, NotifiesOnlyOnChange) {
  FakeTimers timers;
  IntrinsicsBannerState state(timers.scheduler());
  std::vector<bool> estimating;
  std::vector<std::string> messages;
  state.signalIsEstimatingIntrinsicsChanged.connect([&](bool value) { estimating.push_back(value); });
  state.signalMogeBannerMessageChanged.connect([&](const std::string& value) { messages.push_back(value); });
  state.publish({"moge.estimating", "a", true});
  state.publish({"moge.estimating", "a", true});
  state.publish({"moge.done", "b", false});
  timers.advance(3);
  EXPECT_EQ(estimating, (std::vector<bool>{true, false}));
  EXPECT_EQ(messages, (std::vector<std::string>{"a", "b", ""}));
}

TEST(IntrinsicsBannerStateTest, BlockAfterTheStateIsGoneDoesNothing) {
  FakeTimers timers;
  {
    IntrinsicsBannerState state(timers.scheduler());
    state.publish({"moge.done", "done", false});
  }
  timers.advance(3);  // would touch freed memory if the block held the state strongly
  EXPECT_EQ(timers.pending(), 0u);
}

}  // namespace
}  // namespace kanvel

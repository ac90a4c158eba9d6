/*
 * Tests the smoothing of parameter values between targets. A test starts the interpolator with a
 * recording handler, sets targets and makes time pass, then looks at the values handed over on the
 * last tick. Most tests let a fake clock fire the timer; those that need an exact gap between
 * ticks use StallingClock and call tick() themselves. The first target seeds the values, so a test
 * of movement needs one tick on a starting target before it sets the next.
 */
#include "outputs/vts/VTSOutputInterpolator.h"
#include "platform/time/FakeClock.h"


#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

namespace kanvel::vts {
namespace {

// The fake clock behind a main loop that stalls: time moves on by `stall` while no timer fires.
class StallingClock final : public time::Clock {
 public:
  // The stall is added to the readings only. The timers belong to inner and never see it, so
  // raising stall lengthens the measured gap without firing anything.
  time::MonotonicTime monotonicNow() const override { return inner.monotonicNow() + stall; }
  time::WallTime wallNow() const override { return inner.wallNow() + stall; }
  time::Timer after(time::Seconds delay, std::function<void()> task) override {
    return inner.after(delay, std::move(task));
  }
  time::Timer every(time::Seconds interval, std::function<void()> task) override {
    return inner.every(interval, std::move(task));
  }

  time::FakeClock inner;
  time::Seconds stall{0};
};

struct Recorder {
  std::vector<std::vector<ParameterValue>> ticks;
  std::vector<bool> faces;
  // The handler captures this, so the recorder must stay at its address and alive for as long as
  // ticks can arrive.
  VTSOutputInterpolator::TickHandler handler() {
    return [this](const std::vector<ParameterValue>& p, bool face) {
      ticks.push_back(p);
      faces.push_back(face);
    };
  }
};

TEST(VTSOutputInterpolatorTest, EachTickCoversTheStrengthsShareOfTheRemainingDistance) {
  struct Case {
    std::optional<float> strength;
    double dt;
    double share;
  };
  // The shares fit 1 - exp(-dt / tau) with tau = 0.016 + 0.35 * strength seconds. Strength 0.2
  // gives tau 0.086, and 1/60 s then covers about 0.176 of the way. A missing strength counts as
  // 0.2, one outside 0 to 1 is cut to that range, and NAN acts as 0. The gap is limited as well: 1
  // s gives the share of 0.05 s, and 0.001 s that of 1/60 s.
  const std::vector<Case> cases = {
      {0.2f, 1.0 / 60, 0.1763}, {std::nullopt, 1.0 / 60, 0.1763}, {0.0f, 1.0 / 60, 0.647},
      {1.0f, 1.0 / 60, 0.0445}, {5.0f, 1.0 / 60, 0.0445},         {-1.0f, 1.0 / 60, 0.647},
      {NAN, 1.0 / 60, 0.647},   {0.2f, 1.0, 0.4408},              {0.2f, 0.001, 0.1763},
  };
  for (const Case& c : cases) {
    StallingClock clock;
    VTSOutputInterpolator interpolator(clock);
    Recorder recorder;
    interpolator.start(recorder.handler());
    std::unordered_map<std::string, float> strengths;
    if (c.strength) strengths["P"] = *c.strength;
    // Seeds P at 0. With the next target at 10, the value after one tick divided by 10 is the
    // share covered.
    interpolator.setTarget({{"P", 0}}, true, strengths);
    clock.inner.advance(time::Seconds(0));  // the first tick comes at once
    interpolator.setTarget({{"P", 10}}, true, strengths);
    // Advancing inner by this much instead would fire the regular timer on the way and split the
    // gap into several ticks.
    clock.stall += time::Seconds(c.dt);  // a tick that comes this long after the previous one
    interpolator.tick();
    ASSERT_FALSE(recorder.ticks.empty());
    EXPECT_NEAR(recorder.ticks.back()[0].value / 10.0, c.share, 1e-3)
        << "strength " << (c.strength ? *c.strength : -99) << " dt " << c.dt;
  }
}

// The time constants are kept while the ids and the strengths stay the same; ids in another order
// with the same strengths, or other strengths for the same ids, still give each its own.
TEST(VTSOutputInterpolatorTest, SharedStrengthsFollowEachIdThroughReorderingAndReplacement) {
  StallingClock clock;
  VTSOutputInterpolator interpolator(clock);
  Recorder recorder;
  interpolator.start(recorder.handler());
  auto fast = std::make_shared<const VTSOutputInterpolator::Strengths>(VTSOutputInterpolator::Strengths{{"A", 0.0f}});
  interpolator.setTargetSharingStrengths({{"A", 0}, {"B", 0}}, true, fast);
  clock.inner.advance(time::Seconds(0));
  auto step = [&](std::vector<ParameterValue> target, std::shared_ptr<const VTSOutputInterpolator::Strengths> strengths) {
    interpolator.setTargetSharingStrengths(std::move(target), true, std::move(strengths));
    clock.stall += time::Seconds(1.0 / 60);
    interpolator.tick();
    // Keyed by id, so the checks below don't depend on the order in which the target lists the
    // parameters.
    std::map<std::string, float> moved;
    for (const auto& p : recorder.ticks.back()) moved[p.id] = p.value;
    return moved;
  };
  auto moved = step({{"A", 10}, {"B", 10}}, fast);
  EXPECT_NEAR(moved["A"], 6.47, 0.01);  // strength 0
  EXPECT_NEAR(moved["B"], 1.763, 0.01);  // no entry
  // Kept because the next step starts from here: A goes from 6.47 to 6.47 + 0.647 * 3.53, about
  // 8.75. Constants matched by position instead of id would swap the two shares.
  const float a = moved["A"], b = moved["B"];
  moved = step({{"B", 10}, {"A", 10}}, fast);
  EXPECT_NEAR(moved["A"], a + 0.647 * (10 - a), 0.01);
  EXPECT_NEAR(moved["B"], b + 0.1763 * (10 - b), 0.01);
  const float a2 = moved["A"], b2 = moved["B"];
  // A new object with other strengths for the same ids. If the old constants were kept, A would
  // still move fast and B slowly.
  auto slow = std::make_shared<const VTSOutputInterpolator::Strengths>(
      VTSOutputInterpolator::Strengths{{"A", 1.0f}, {"B", 0.0f}});
  moved = step({{"B", 10}, {"A", 10}}, slow);
  EXPECT_NEAR(moved["A"], a2 + 0.0445 * (10 - a2), 0.01);
  EXPECT_NEAR(moved["B"], b2 + 0.647 * (10 - b2), 0.01);
}

TEST(VTSOutputInterpolatorTest, NewParametersStartAtTheirTargetAndDroppedOnesAreForgotten) {
  time::FakeClock clock;
  VTSOutputInterpolator interpolator(clock);
  Recorder recorder;
  interpolator.start(recorder.handler());
  interpolator.setTarget({{"A", 1}}, false, {});
  clock.advance(time::Seconds(0));
  interpolator.setTarget({{"A", 1}, {"B", 5}}, true, {});
  clock.advance(time::Seconds(1.0 / 60));
  EXPECT_EQ(recorder.ticks.back(), (std::vector<ParameterValue>{{"A", 1}, {"B", 5}}));
  EXPECT_TRUE(recorder.faces.back());
  // Leaving A out for one tick must erase its value. Otherwise its return with target 9 would ease
  // from 1 and give about 2.4 instead of 9.
  interpolator.setTarget({{"B", 5}}, true, {});
  clock.advance(time::Seconds(1.0 / 60));
  interpolator.setTarget({{"A", 9}, {"B", 5}}, true, {});
  clock.advance(time::Seconds(1.0 / 60));
  EXPECT_EQ(recorder.ticks.back()[0], (ParameterValue{"A", 9}));

  // An empty target doesn't stop the ticks; the handler is still called, with an empty list.
  interpolator.setTarget({}, false, {});
  clock.advance(time::Seconds(1.0 / 60));
  EXPECT_TRUE(recorder.ticks.back().empty());
}

TEST(VTSOutputInterpolatorTest, StopForgetsEverythingAndTheNextTargetSeedsAfresh) {
  time::FakeClock clock;
  VTSOutputInterpolator interpolator(clock);
  Recorder recorder;
  interpolator.start(recorder.handler());
  interpolator.setTarget({{"A", 0}}, true, {});
  clock.advance(time::Seconds(0));
  interpolator.stop();
  EXPECT_FALSE(interpolator.isRunning());
  // No timer is left on the clock, so the half second below can't bring a late tick.
  EXPECT_EQ(clock.pendingCount(), 0u);
  size_t ticks = recorder.ticks.size();
  clock.advance(time::Seconds(0.5));
  EXPECT_EQ(recorder.ticks.size(), ticks);

  interpolator.start(recorder.handler());
  // Had the 0 from before the stop survived, the first tick would give about 1.2 and not 7.
  interpolator.setTarget({{"A", 7}}, true, {});
  clock.advance(time::Seconds(0));
  EXPECT_EQ(recorder.ticks.back()[0].value, 7);
}

TEST(VTSOutputInterpolatorTest, ABadValueRecoversOnceTheTargetIsGoodAgain) {
  time::FakeClock clock;
  VTSOutputInterpolator interpolator(clock);
  Recorder recorder;
  interpolator.start(recorder.handler());
  // Easing from NAN would give NAN on each later tick, so the value has to be seeded again from
  // the good target, which is why 2 is reached in a single tick.
  interpolator.setTarget({{"A", NAN}}, true, {});
  clock.advance(time::Seconds(0));
  interpolator.setTarget({{"A", 2}}, true, {});
  clock.advance(time::Seconds(1.0 / 60));
  EXPECT_EQ(recorder.ticks.back()[0].value, 2);
}

TEST(VTSOutputInterpolatorTest, TicksRunAtSixtyHertz) {
  time::FakeClock clock;
  VTSOutputInterpolator interpolator(clock);
  Recorder recorder;
  interpolator.start(recorder.handler());
  // The value already rests on its target, yet the ticks go on: the handler is called at the fixed
  // rate and not only on change.
  interpolator.setTarget({{"A", 0}}, true, {});
  clock.advance(time::Seconds(1.0));
  EXPECT_EQ(recorder.ticks.size(), 61u);  // at once, then every 1/60 s
}

}  // namespace
}  // namespace kanvel::vts

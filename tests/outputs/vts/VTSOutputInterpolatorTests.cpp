#include "outputs/vts/VTSOutputInterpolator.h"

#include "FakeVTSClock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kanvel::vts {
namespace {

using testing::FakeVTSClock;

struct Recorder {
  std::vector<std::vector<ParameterValue>> ticks;
  std::vector<bool> faces;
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
  const std::vector<Case> cases = {
      {0.2f, 1.0 / 60, 0.1763}, {std::nullopt, 1.0 / 60, 0.1763}, {0.0f, 1.0 / 60, 0.647},
      {1.0f, 1.0 / 60, 0.0445}, {5.0f, 1.0 / 60, 0.0445},         {-1.0f, 1.0 / 60, 0.647},
      {NAN, 1.0 / 60, 0.647},   {0.2f, 1.0, 0.4408},              {0.2f, 0.001, 0.1763},
  };
  for (const Case& c : cases) {
    FakeVTSClock clock;
    VTSOutputInterpolator interpolator(clock);
    Recorder recorder;
    interpolator.start(recorder.handler());
    std::unordered_map<std::string, float> strengths;
    if (c.strength) strengths["P"] = *c.strength;
    interpolator.setTarget({{"P", 0}}, true, strengths);
    clock.runDue();  // the first tick comes at once
    interpolator.setTarget({{"P", 10}}, true, strengths);
    clock.jump(c.dt);  // a tick that comes this long after the previous one
    interpolator.tick();
    ASSERT_FALSE(recorder.ticks.empty());
    EXPECT_NEAR(recorder.ticks.back()[0].value / 10.0, c.share, 1e-3)
        << "strength " << (c.strength ? *c.strength : -99) << " dt " << c.dt;
  }
}

TEST(VTSOutputInterpolatorTest, NewParametersStartAtTheirTargetAndDroppedOnesAreForgotten) {
  FakeVTSClock clock;
  VTSOutputInterpolator interpolator(clock);
  Recorder recorder;
  interpolator.start(recorder.handler());
  interpolator.setTarget({{"A", 1}}, false, {});
  clock.runDue();
  interpolator.setTarget({{"A", 1}, {"B", 5}}, true, {});
  clock.advance(1.0 / 60);
  EXPECT_EQ(recorder.ticks.back(), (std::vector<ParameterValue>{{"A", 1}, {"B", 5}}));
  EXPECT_TRUE(recorder.faces.back());
  interpolator.setTarget({{"B", 5}}, true, {});
  clock.advance(1.0 / 60);
  interpolator.setTarget({{"A", 9}, {"B", 5}}, true, {});
  clock.advance(1.0 / 60);
  EXPECT_EQ(recorder.ticks.back()[0], (ParameterValue{"A", 9}));

  interpolator.setTarget({}, false, {});
  clock.advance(1.0 / 60);
  EXPECT_TRUE(recorder.ticks.back().empty());
}

TEST(VTSOutputInterpolatorTest, StopForgetsEverythingAndTheNextTargetSeedsAfresh) {
  FakeVTSClock clock;
  VTSOutputInterpolator interpolator(clock);
  Recorder recorder;
  interpolator.start(recorder.handler());
  interpolator.setTarget({{"A", 0}}, true, {});
  clock.runDue();
  interpolator.stop();
  EXPECT_FALSE(interpolator.isRunning());
  EXPECT_EQ(clock.armedTimers(), 0u);
  size_t ticks = recorder.ticks.size();
  clock.advance(0.5);
  EXPECT_EQ(recorder.ticks.size(), ticks);

  interpolator.start(recorder.handler());
  interpolator.setTarget({{"A", 7}}, true, {});
  clock.runDue();
  EXPECT_EQ(recorder.ticks.back()[0].value, 7);
}

TEST(VTSOutputInterpolatorTest, ABadValueRecoversOnceTheTargetIsGoodAgain) {
  FakeVTSClock clock;
  VTSOutputInterpolator interpolator(clock);
  Recorder recorder;
  interpolator.start(recorder.handler());
  interpolator.setTarget({{"A", NAN}}, true, {});
  clock.runDue();
  interpolator.setTarget({{"A", 2}}, true, {});
  clock.advance(1.0 / 60);
  EXPECT_EQ(recorder.ticks.back()[0].value, 2);
}

TEST(VTSOutputInterpolatorTest, TicksRunAtSixtyHertz) {
  FakeVTSClock clock;
  VTSOutputInterpolator interpolator(clock);
  Recorder recorder;
  interpolator.start(recorder.handler());
  interpolator.setTarget({{"A", 0}}, true, {});
  clock.advance(1.0);
  EXPECT_EQ(recorder.ticks.size(), 61u);  // at once, then every 1/60 s
}

}  // namespace
}  // namespace kanvel::vts

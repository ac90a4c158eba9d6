/*
 * Moves a clock by hand and checks which timer callbacks run, in what order and at what reading,
 * so that no test waits for real time. The tests create timers, keep the handles in locals, call
 * advance and compare what the callbacks recorded. The handle owns its timer, so it has to live
 * for as long as the callback should run.
 */
#include "platform/time/FakeClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kanvel::time {
namespace {

struct Recorder {
  FakeClock& clock;
  std::vector<std::pair<std::string, double>> fired;
  std::function<void()> note(std::string name) {
    // The callback captures this, so the Recorder must outlive the timers that hold it. Times are
    // logged relative to the clock's default start of 1000 s: a firing at 1000.25 becomes 0.25.
    return [this, name] { fired.emplace_back(name, seconds(clock.monotonicNow()) - 1000.0); };
  }
};

TEST(FakeClock, FiresOneShotAndRepeatingTimersInDueOrderAtTheirOwnTimes) {
  FakeClock clock;
  Recorder log{clock, {}};
  // Binary fractions, so that equal due times really are equal.
  Timer tick = clock.every(Seconds(0.25), log.note("tick"));
  Timer late = clock.after(Seconds(1.0), log.note("late"));
  Timer early = clock.after(Seconds(0.375), log.note("early"));
  // Due with the second tick, whose turn was scheduled only when the first tick fired: "tie" goes first.
  Timer tie = clock.after(Seconds(0.5), log.note("tie"));

  // One advance crosses all seven due times, and each callback must read its own time, not the
  // final 1001.
  clock.advance(Seconds(1.0));

  const std::vector<std::pair<std::string, double>> expected = {
      {"tick", 0.25}, {"early", 0.375}, {"tie", 0.5}, {"tick", 0.5},
      {"tick", 0.75}, {"late", 1.0},  {"tick", 1.0}};
  ASSERT_EQ(log.fired.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(log.fired[i].first, expected[i].first) << i;
    EXPECT_NEAR(log.fired[i].second, expected[i].second, 1e-9) << i;
  }
  EXPECT_TRUE(tick.isActive());
  EXPECT_FALSE(late.isActive());
  EXPECT_NEAR(seconds(clock.monotonicNow()), 1001.0, 1e-9);
}

TEST(FakeClock, DestroyingOrCancellingTheHandleStopsTheTimer) {
  FakeClock clock;
  int fired = 0;
  {
    Timer scoped = clock.after(Seconds(1), [&] { ++fired; });
  }
  Timer cancelled = clock.every(Seconds(1), [&] { ++fired; });
  cancelled.cancel();
  Timer replaced = clock.after(Seconds(1), [&] { fired += 10; });
  // The assignment ends the 1 s timer, so the sum is 100; with both alive it would be 110.
  replaced = clock.after(Seconds(2), [&] { fired += 100; });

  clock.advance(Seconds(5));

  EXPECT_EQ(fired, 100);
  EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(FakeClock, ATimerMayCancelItselfAndScheduleAnotherFromItsCallback) {
  FakeClock clock;
  int ticks = 0;
  int followUps = 0;
  Timer followUp;
  Timer repeating;
  repeating = clock.every(Seconds(1), [&] {
    if (++ticks == 2) {
      repeating.cancel();
      // Due at 2.5 s, inside the advance that is still running. The handle is stored outside the
      // callback, or the timer would end as soon as the callback returned.
      followUp = clock.after(Seconds(0.5), [&] { ++followUps; });
    }
  });

  clock.advance(Seconds(10));

  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(followUps, 1);
}

TEST(FakeClock, WallTimeFollowsMonotonicTimeUntilShifted) {
  FakeClock clock(monotonicTime(50), wallTimeFromReferenceDate(100));
  clock.advance(Seconds(2));
  EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(clock.wallNow()), 102);
  clock.shiftWall(Seconds(-3600));  // the user sets the clock back an hour
  EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(clock.wallNow()), 102 - 3600);
  EXPECT_DOUBLE_EQ(seconds(clock.monotonicNow()), 52);
}

TEST(FakeClock, AHandleThatOutlivesTheClockIsHarmless) {
  Timer survivor;
  {
    FakeClock clock;
    survivor = clock.every(Seconds(1), [] {});
  }
  EXPECT_FALSE(survivor.isActive());
  survivor.cancel();
}

}  // namespace
}  // namespace kanvel::time

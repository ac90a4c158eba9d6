#include "platform/time/FakeClock.h"
#include "shell/TimelineTicker.h"

#include <gtest/gtest.h>

using namespace kanvel;

namespace {

double absoluteNow(const time::FakeClock& clock) { return time::secondsSinceReferenceDate(clock.wallNow()); }

}  // namespace

// Two views with one period tick at the same instants on the common grid, whenever each started.
TEST(TimelineTicker, TicksFallOnTheCommonGrid) {
  time::FakeClock clock;
  clock.setWall(time::wallTimeFromReferenceDate(1000.03));
  std::vector<double> first, second;
  TimelineTicker a(clock, 0.2, [&] { first.push_back(absoluteNow(clock)); });
  clock.advance(time::Seconds(0.11));
  TimelineTicker b(clock, 0.2, [&] { second.push_back(absoluteNow(clock)); });
  clock.advance(time::Seconds(0.7));
  // a started at 1000.03 and b at 1000.14; both tick at 1000.2, .4, .6, .8.
  ASSERT_EQ(first.size(), 4u);
  ASSERT_EQ(second.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(first[i], 1000.2 + 0.2 * static_cast<double>(i), 1e-6);
    EXPECT_NEAR(second[i], first[i], 1e-6);
  }
}

TEST(TimelineTicker, StopsWhenDestroyed) {
  time::FakeClock clock;
  clock.setWall(time::wallTimeFromReferenceDate(5));
  int ticks = 0;
  {
    TimelineTicker ticker(clock, 0.25, [&] { ++ticks; });
    clock.advance(time::Seconds(0.5));
  }
  clock.advance(time::Seconds(1));
  EXPECT_EQ(ticks, 2);
}

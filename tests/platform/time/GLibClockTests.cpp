/*
 * Runs the GLib-backed clock against real time by iterating the default main context until the
 * expected callbacks have arrived. The tests share one clock instance but keep their timer handles
 * local. The timer checks rest on order, counts and a lower time bound, so a slow machine may fire
 * late without failing them.
 */
#include "platform/time/GLibClock.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <vector>

namespace kanvel::time {
namespace {

// Runs the default main context until `done` or a generous deadline; only the deadline waits.
void iterateUntil(const std::function<bool()>& done, Seconds deadline = Seconds(10)) {
  // GLib counts monotonic time in microseconds, so 10 s becomes 10,000,000. The iteration below
  // may block, so the deadline is tested only between dispatches.
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(deadline.count() * 1e6);
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
}

TEST(GLibClock, ReadsBothClocksInSeconds) {
  auto& clock = GLibClock::shared();
  EXPECT_NEAR(seconds(clock.monotonicNow()), static_cast<double>(g_get_monotonic_time()) / 1e6, 0.5);
  // Any date after 2020 is well past 600 million seconds from the reference date.
  EXPECT_GT(secondsSinceReferenceDate(clock.wallNow()), 600'000'000.0);
}

TEST(GLibClock, FiresOneShotsInDueOrderAndNeverEarly) {
  auto& clock = GLibClock::shared();
  std::vector<int> order;
  const MonotonicTime start = clock.monotonicNow();
  MonotonicTime secondFiredAt{};
  Timer second = clock.after(Seconds(0.04), [&] {
    order.push_back(2);
    secondFiredAt = clock.monotonicNow();
  });
  Timer first = clock.after(Seconds(0.01), [&] { order.push_back(1); });
  Timer dropped = clock.after(Seconds(0.02), [&] { order.push_back(99); });
  dropped.cancel();

  iterateUntil([&] { return order.size() >= 2; });

  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_GE((secondFiredAt - start).count(), 0.04 - 1e-3);
  EXPECT_FALSE(second.isActive());
}

TEST(GLibClock, RepeatingTimerStopsWhenItsHandleGoes) {
  auto& clock = GLibClock::shared();
  int ticks = 0;
  auto timer = std::make_unique<Timer>();
  *timer = clock.every(Seconds(0.005), [&] {
    if (++ticks == 3) timer.reset();  // the callback destroys its own handle
  });
  iterateUntil([&] { return ticks >= 3; });
  int after = ticks;
  // Keeps the loop running for 50 ms, ten periods of the 5 ms timer, so that a tick surviving the
  // reset would be counted.
  Timer probe = clock.after(Seconds(0.05), [] {});
  iterateUntil([&] { return !probe.isActive(); });
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(after, 3);
}

}  // namespace
}  // namespace kanvel::time

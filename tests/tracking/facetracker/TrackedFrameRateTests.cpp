#include "tracking/facetracker/TrackedFrameRate.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace kanvel;

namespace {

// The capture times of the distinct frames a 30 frames/s camera delivers from a clip of
// `sourceRate` frames/s: a slot that shows the same clip frame again is a repeat, never tracked.
std::vector<double> distinctFrames(double sourceRate, int slots, double start = 1000.0) {
  std::vector<double> times;
  long previous = -1;
  for (int slot = 0; slot < slots; ++slot) {
    const long shown = static_cast<long>(std::floor(slot * sourceRate / 30.0));
    if (shown != previous) times.push_back(start + slot / 30.0);
    previous = shown;
  }
  return times;
}

struct Readings {
  double min = 1e9, max = -1e9;
};

// The rates read once the first window has passed, as the status bar rounds them.
Readings readAfterWarmUp(const std::vector<double>& times) {
  TrackedFrameRate rate;
  Readings readings;
  for (double t : times) {
    rate.add(t);
    if (t - times.front() < TrackedFrameRate::kWindowSeconds + 0.1) continue;
    readings.min = std::min(readings.min, rate.rate());
    readings.max = std::max(readings.max, rate.rate());
  }
  return readings;
}

}  // namespace

TEST(TrackedFrameRate, ReadsTheDistinctFramesPerSecondAndNeverMoreThanTheCamera) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> jitter(-0.004, 0.004);
  std::vector<double> jittered;
  for (int slot = 0; slot < 900; ++slot) jittered.push_back(500.0 + slot / 30.0 + jitter(random));
  std::vector<double> everyOther;
  for (int slot = 0; slot < 900; slot += 2) everyOther.push_back(500.0 + slot / 30.0);
  const struct {
    const char* name;
    std::vector<double> times;
    long shown;  // what "%3.0f" makes of every reading
  } cases[] = {
      {"30 frames/s camera", distinctFrames(30.0, 900), 30},
      {"23.976 frames/s clip on a 30 frames/s camera", distinctFrames(23.976, 900), 24},
      {"25 frames/s clip on a 30 frames/s camera", distinctFrames(25.0, 900), 25},
      {"30 frames/s camera with 4 ms of jitter", jittered, 30},
      {"a tracker that keeps up with every other frame", everyOther, 15},
  };
  for (const auto& c : cases) {
    const Readings r = readAfterWarmUp(c.times);
    EXPECT_EQ(std::lround(r.min), c.shown) << c.name << ": lowest " << r.min;
    EXPECT_EQ(std::lround(r.max), c.shown) << c.name << ": highest " << r.max;
    EXPECT_LE(r.max, 30.5) << c.name;
  }
}

TEST(TrackedFrameRate, StartsFromTheMeanIntervalAndFollowsAStall) {
  TrackedFrameRate rate;
  rate.add(10.0);
  EXPECT_EQ(rate.rate(), 0);  // one frame is no rate yet
  rate.add(10.0 + 1.0 / 30);
  EXPECT_NEAR(rate.rate(), 30.0, 1e-6);
  for (int i = 2; i <= 90; ++i) rate.add(10.0 + i / 30.0);
  EXPECT_NEAR(rate.rate(), 30.0, 1e-6);

  // Tracking stalls for three seconds: the first frame after it reads the slow interval, and the
  // rate is back once a window of steady frames has passed.
  const double resumed = 13.0 + 3.0;
  rate.add(resumed);
  EXPECT_NEAR(rate.rate(), 1.0 / 3.0, 1e-6);
  for (int i = 1; i <= 30; ++i) rate.add(resumed + i / 30.0);
  EXPECT_LT(rate.rate(), 30.0);
  for (int i = 31; i <= 90; ++i) rate.add(resumed + i / 30.0);
  EXPECT_NEAR(rate.rate(), 30.0, 1e-6);
}

TEST(TrackedFrameRate, ATimeThatDoesNotMoveForwardStartsAgain) {
  TrackedFrameRate rate;
  for (int i = 0; i < 60; ++i) rate.add(50.0 + i / 30.0);
  rate.add(3.0);  // another clock
  EXPECT_EQ(rate.rate(), 0);
  rate.add(3.0 + 1.0 / 25);
  EXPECT_NEAR(rate.rate(), 25.0, 1e-6);
  rate.add(3.0 + 1.0 / 25);  // the same time again
  EXPECT_EQ(rate.rate(), 0);
}

/*
 * Checks that the meter store returns the last snapshot written, also while another thread is
 * reading, and that its timeline ticks fall on multiples of the interval.
 */
#include "pipeline/PanelLiveMeterStore.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace kanvel;

TEST(PanelLiveMeterStoreTest, HoldsTheDefaultUntilWrittenThenTheLastWrite) {
  PanelLiveMeterStore store;
  EXPECT_EQ(store.latest(), TrackingSnapshot{});
  EXPECT_EQ(store.latest().status, "Idle");
  for (int i = 0; i < 10; ++i) {
    TrackingSnapshot s;
    s.fps = i;
    store.write(s);
  }
  EXPECT_EQ(store.latest().fps, 9);
}

// A reader on another thread only ever sees whole snapshots: every copy is internally consistent.
TEST(PanelLiveMeterStoreTest, ReadersNeverSeeAHalfWrittenSnapshot) {
  PanelLiveMeterStore store;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      const TrackingSnapshot s = store.latest();
      // The writer sets fps to the number of blendshapes, so a mismatch means that parts of two
      // snapshots were mixed.
      if (static_cast<size_t>(s.fps) != s.blendshapes.size()) ++torn;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    TrackingSnapshot s;
    // Sizes run from 0 to 59 and start over, so successive snapshots differ in length.
    s.blendshapes.resize(i % 60, {"jawOpen", 0.5f});
    s.fps = static_cast<double>(s.blendshapes.size());
    store.write(std::move(s));
  }
  done = true;
  // The reader uses locals by reference, so it must end before they go out of scope.
  reader.join();
  EXPECT_EQ(torn, 0);
}

TEST(PanelLiveMeterStoreTest, TimelineStartsAtTheReferenceDate) {
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(PanelLiveMeterStore::timelineEpoch().time_since_epoch())
                .count(),
            978307200);
  // 10.01 is rounded up to the next multiple of 0.25, while 10.5 is already one and stays.
  EXPECT_DOUBLE_EQ(PanelLiveMeterStore::nextTimelineTick(10.01, 0.25), 10.25);
  EXPECT_DOUBLE_EQ(PanelLiveMeterStore::nextTimelineTick(10.5, 0.25), 10.5);
}

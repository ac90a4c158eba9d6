#include "camera-extension/PublisherSupervisor.h"

#include "platform/time/FakeClock.h"

#include <gtest/gtest.h>

namespace kanvel::extension {
namespace {

using State = PublisherSupervisor::State;

struct SupervisorTest : ::testing::Test {
  time::FakeClock clock;
  int started = 0;
  bool launchWorks = true;
  int changes = 0;
  PublisherSupervisor supervisor{clock, [this] { return ++started, launchWorks; }, [this] { ++changes; }};

  // Advances just short of `delay` and then over it, so that a restart that comes early shows.
  void expectRestartAfter(time::Seconds delay) {
    const int before = started;
    clock.advance(delay - time::Seconds(0.01));
    EXPECT_EQ(started, before) << "restarted before " << delay.count() << " s";
    clock.advance(time::Seconds(0.02));
    EXPECT_EQ(started, before + 1) << "not restarted after " << delay.count() << " s";
  }
};

TEST_F(SupervisorTest, ACrashedPublisherIsStartedAgainAfterADelay) {
  supervisor.start();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(supervisor.state(), State::starting);
  supervisor.childReady();
  EXPECT_EQ(supervisor.state(), State::published);

  supervisor.childEnded();
  EXPECT_EQ(supervisor.state(), State::unavailable);
  EXPECT_FALSE(supervisor.reason().empty());
  expectRestartAfter(PublisherSupervisor::kFirstDelay);
  supervisor.childReady();
  EXPECT_EQ(supervisor.state(), State::published);
}

// A child that dies at once must not spin: each end in a row doubles the wait, up to the longest.
TEST_F(SupervisorTest, EndsInARowDoubleTheDelayUpToTheLongest) {
  supervisor.start();
  const double expected[] = {1, 2, 4, 8, 16, 30, 30};
  for (double seconds : expected) {
    supervisor.childEnded();
    expectRestartAfter(time::Seconds(seconds));
  }
  EXPECT_EQ(started, 8);
}

TEST_F(SupervisorTest, AChildThatRanLongEnoughStartsTheCountOver) {
  supervisor.start();
  for (double seconds : {1.0, 2.0, 4.0}) {
    supervisor.childEnded();
    expectRestartAfter(time::Seconds(seconds));
  }
  supervisor.childReady();
  clock.advance(PublisherSupervisor::kStableRun);
  supervisor.childEnded();
  expectRestartAfter(PublisherSupervisor::kFirstDelay);

  // A child that was ready only briefly does not.
  supervisor.childReady();
  clock.advance(time::Seconds(5));
  supervisor.childEnded();
  expectRestartAfter(time::Seconds(2));
}

TEST_F(SupervisorTest, NoDaemonIsReportedAndTriedAgain) {
  supervisor.start();
  supervisor.childFailed("no PipeWire daemon is running");
  supervisor.childEnded();
  EXPECT_EQ(supervisor.state(), State::unavailable);
  EXPECT_EQ(supervisor.reason(), "no PipeWire daemon is running");
  EXPECT_GE(changes, 1);
  expectRestartAfter(PublisherSupervisor::kFirstDelay);
}

// Without a daemon the child says so and ends at every try: a daemon started later must get the node
// within seconds, so those tries never wait as long as a crashing child's.
TEST_F(SupervisorTest, ChildrenThatSayWhyAreTriedAgainWithinSecondsCrashesBackOffLonger) {
  supervisor.start();
  for (double seconds : {1.0, 2.0, 4.0, 4.0, 4.0}) {
    supervisor.childFailed("no PipeWire daemon is running");
    supervisor.childEnded();
    expectRestartAfter(time::Seconds(seconds));
  }
  // A crash in between (no word) doubles on from the count in a row.
  supervisor.childEnded();
  expectRestartAfter(time::Seconds(30));
}

TEST_F(SupervisorTest, AFailedLaunchCountsAsAnEnd) {
  launchWorks = false;
  supervisor.start();
  EXPECT_EQ(supervisor.state(), State::unavailable);
  EXPECT_TRUE(supervisor.restartScheduled());
  expectRestartAfter(PublisherSupervisor::kFirstDelay);
  // The second launch failed as well, at the restart's due time, 0.01 s before the helper stopped.
  expectRestartAfter(time::Seconds(2 - 0.01));
}

TEST_F(SupervisorTest, StartWhileRunningOrWaitingStartsNoSecondChild) {
  supervisor.start();
  supervisor.start();
  EXPECT_EQ(started, 1);
  supervisor.childEnded();
  supervisor.start();
  EXPECT_EQ(started, 1) << "the restart is already scheduled";
}

}  // namespace
}  // namespace kanvel::extension

#pragma once

#include "platform/time/Clock.h"
#include "tracking/records/TrackingSnapshot.h"

#include <sigc++/signal.h>

namespace kanvel {

// Smooths the uneven, at most 30 Hz stream of processed snapshots into 60 Hz motion: on every tick
// an internal copy moves towards the latest target (continuous values exponentially with a time
// constant of 44 ms, the head rotation by spherical interpolation, blendshapes by name) and
// everything else is copied from the target. Shared by the application as `motion60`.
//
// Steps are measured on the clock's wall time (absolute time), and the ticks are the clock's timer.
// Signals fire only on a real change.
// Main thread only.
class TrackingSnapshotInterpolator {
 public:
  static constexpr double hz = 60;

  explicit TrackingSnapshotInterpolator(time::Clock& clock);
  TrackingSnapshotInterpolator(const TrackingSnapshotInterpolator&) = delete;
  TrackingSnapshotInterpolator& operator=(const TrackingSnapshotInterpolator&) = delete;

  // Starts ticking; does nothing while already running.
  void start();
  // Stops ticking and forgets that a target arrived, so the next target snaps; the snapshots stay.
  void stop();
  // The first target after construction or stop() is taken over at once.
  void setTarget(const TrackingSnapshot& snapshot);
  // One step of the chase; the timer calls it.
  void tick();

  const TrackingSnapshot& output() const { return output_; }
  bool hasTarget() const { return hasTarget_; }
  const TrackingSnapshot& target() const { return target_; }
  const TrackingSnapshot& current() const { return current_; }
  // Seconds since the reference date.
  double lastTick() const { return lastTick_; }
  bool isRunning() const { return timer_.isActive(); }

  sigc::signal<void(const TrackingSnapshot&)> signalOutputChanged;
  sigc::signal<void(bool)> signalHasTargetChanged;

  // The time step for `elapsed` seconds since the last tick: one 60 Hz frame at least (also for NaN),
  // 50 ms at most, so a late tick neither stalls nor leaps.
  static float stepSeconds(double elapsed);
  // The share of the remaining distance covered in `dt` seconds.
  static float alpha(float dt);

  // `from` moved by `alpha` towards `toward` in the continuous fields; everything else is from's.
  static TrackingSnapshot chase(const TrackingSnapshot& from, const TrackingSnapshot& toward, float alpha);
  // `onto` with every field that the chase does not move taken from `from`.
  static TrackingSnapshot copyPassthroughFields(const TrackingSnapshot& from, const TrackingSnapshot& onto);

 private:
  static void chaseInPlace(TrackingSnapshot& state, const TrackingSnapshot& toward, float alpha);
  static void copyPassthroughInPlace(const TrackingSnapshot& from, TrackingSnapshot& onto);
  void setOutput(const TrackingSnapshot& snapshot);
  void setHasTarget(bool value);

  double referenceDateNow() const { return time::secondsSinceReferenceDate(clock_.wallNow()); }

  time::Clock& clock_;
  time::Timer timer_;
  TrackingSnapshot output_;
  bool hasTarget_ = false;
  TrackingSnapshot target_;
  TrackingSnapshot current_;
  double lastTick_ = 0;
};

}  // namespace kanvel

#pragma once

#include "platform/time/Time.h"
#include "tracking/records/TrackingSnapshot.h"

#include <chrono>
#include <cstdint>
#include <mutex>

namespace kanvel {

// A one-slot mailbox holding the tuned snapshot of the most recent processed frame, so that live
// meters, graphs and captions can show the current values on their own redraw schedule instead of
// being redrawn for every camera frame. Writing notifies nobody: readers poll.
//
// Every access takes `lock`, a leaf lock held only for one assignment or one copy; readers work on
// their copy afterwards. One store for the process.
class PanelLiveMeterStore {
 public:
  PanelLiveMeterStore() = default;
  PanelLiveMeterStore(const PanelLiveMeterStore&) = delete;
  PanelLiveMeterStore& operator=(const PanelLiveMeterStore&) = delete;

  // Replaces `latest`. The previous snapshot is released while the lock is still held, so a
  // reader never sees a half-replaced value.
  void write(TrackingSnapshot snapshot) {
    std::lock_guard guard(lock_);
    latest_ = std::move(snapshot);
  }

  // A copy of `latest`; the default snapshot until the first write.
  TrackingSnapshot latest() const {
    std::lock_guard guard(lock_);
    return latest_;
  }

  // The common start of every periodic redraw: ticks of period p fall on timelineEpoch() + k·p, so
  // two readers with the same period redraw at the same instants whenever each was first shown.
  // 2001-01-01 00:00:00 UTC, i.e. absolute time 0.
  static std::chrono::system_clock::time_point timelineEpoch() {
    return std::chrono::system_clock::time_point(
        std::chrono::seconds(static_cast<std::int64_t>(time::kReferenceDateUnixSeconds)));
  }

  // The first instant of the schedule of `periodSeconds` at or after `absoluteTime` (seconds since
  // the epoch above).
  static double nextTimelineTick(double absoluteTime, double periodSeconds);

 private:
  mutable std::mutex lock_;
  TrackingSnapshot latest_;
};

}  // namespace kanvel

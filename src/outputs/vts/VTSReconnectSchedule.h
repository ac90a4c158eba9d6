#pragma once

#include "platform/time/Clock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace kanvel::vts {

// When the client tries again by itself after losing VTube Studio: the waits grow through
// kDelays and then stay at the last one, and start over after a connection that authenticated.
// While a try is planned the wait is counted down in whole seconds, so that the status a user
// reads says how long is left, not how long the wait was when it began.
class VTSReconnectSchedule {
 public:
  static constexpr double kDelays[] = {1, 2, 4, 8, 15, 30};

  explicit VTSReconnectSchedule(time::Clock& clock) : clock_(clock) {}
  VTSReconnectSchedule(const VTSReconnectSchedule&) = delete;
  VTSReconnectSchedule& operator=(const VTSReconnectSchedule&) = delete;

  // Plans the next try after the next wait of the schedule. `countdown` gets the whole seconds
  // left at once and again each time one more has passed; `due` runs when the wait is over.
  void plan(std::function<void(int64_t secondsLeft)> countdown, std::function<void()> due);
  void cancel();
  // After an authenticated connection the next loss waits the first delay again.
  void startOver() { attempt_ = 0; }

  bool isPlanned() const { return timer_.isActive(); }
  std::optional<double> secondsLeft() const;

 private:
  double now() const { return time::seconds(clock_.monotonicNow()); }
  void tick();

  time::Clock& clock_;
  size_t attempt_ = 0;  // tries planned since the last start over
  double dueAt_ = 0;    // monotonic seconds of the planned try
  std::function<void(int64_t)> countdown_;
  std::function<void()> due_;
  time::Timer timer_;
};

}  // namespace kanvel::vts

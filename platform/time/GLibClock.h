#pragma once

#include "platform/time/Clock.h"

namespace kanvel::time {

// The application's clock: g_get_monotonic_time and g_get_real_time, with timers as GLib sources on
// the default main context, armed by ready time in microseconds (a timeout source would round every
// interval to whole milliseconds, which a 60 Hz grid cannot afford).
class GLibClock final : public Clock {
 public:
  MonotonicTime monotonicNow() const override;
  WallTime wallNow() const override;
  Timer after(Seconds delay, std::function<void()> task) override;
  Timer every(Seconds interval, std::function<void()> task) override;

  // The process-wide instance, for the composition roots (the application entry, the camera
  // extension's main) and tests; everything else is handed its clock by whoever makes it.
  static GLibClock& shared();
};

}  // namespace kanvel::time

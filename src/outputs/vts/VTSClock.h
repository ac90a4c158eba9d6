#pragma once

#include <functional>
#include <memory>

namespace kanvel::vts {

// A pending timer; destroying the handle leaves the timer armed, `cancel()` disarms it.
class VTSTimer {
 public:
  virtual ~VTSTimer() = default;
  virtual void cancel() = 0;
};

// The time source of the VTube Studio client: request time-outs and the 60 Hz output tick. Every
// callback runs on the thread that owns the clock (the main loop in the application), so a test
// can step a fake clock and see each timer fire in order without sleeping.
class VTSClock {
 public:
  virtual ~VTSClock() = default;

  // Monotonic seconds.
  virtual double now() const = 0;

  // Runs `task` once, `delaySeconds` from now.
  virtual std::shared_ptr<VTSTimer> schedule(double delaySeconds, std::function<void()> task) = 0;

  // Runs `task` now-ish and then every `intervalSeconds`, on a drift-free grid from the start.
  virtual std::shared_ptr<VTSTimer> scheduleRepeating(double intervalSeconds, std::function<void()> task) = 0;
};

// The GLib main-loop clock of the application (g_get_monotonic_time, timeout sources on the
// thread-default main context).
VTSClock& mainLoopClock();

}  // namespace kanvel::vts

#pragma once

#include "pipeline/TickTimer.h"

#include <cstdint>
#include <functional>

namespace kanvel {

// TickTimer on the default GLib main context. Deadlines are kept on GLib's monotonic clock with
// microsecond resolution, so a 1/60 s interval averages 60 ticks a second instead of the 62.5 or
// 58.8 that a whole-millisecond timeout would give. A tick that comes late does not bunch the
// following ones: the next deadline is one interval after the late tick.
// Main thread only; the header keeps GLib out of the files that include it.
class GLibTickTimer final : public TickTimer {
 public:
  GLibTickTimer() = default;
  ~GLibTickTimer() override;
  GLibTickTimer(const GLibTickTimer&) = delete;
  GLibTickTimer& operator=(const GLibTickTimer&) = delete;

  void start(double intervalSeconds, std::function<void()> callback) override;
  void stop() override;
  bool isRunning() const override { return source_ != nullptr; }

  struct Source;  // the GSource record; opaque outside the implementation

 private:

  Source* source_ = nullptr;
};

}  // namespace kanvel

#pragma once

#include "platform/time/Clock.h"

#include <functional>

namespace kanvel {

// A periodic redraw on the application's common timeline: its ticks fall on the live-meter store's
// epoch + k × period, so views with one period redraw together whenever each was first shown.
// Stops when destroyed.
class TimelineTicker {
 public:
  TimelineTicker(time::Clock& clock, double periodSeconds, std::function<void()> tick);
  TimelineTicker(const TimelineTicker&) = delete;
  TimelineTicker& operator=(const TimelineTicker&) = delete;

 private:
  time::Clock& clock_;
  double period_;
  std::function<void()> tick_;
  time::Timer timer_;
};

}  // namespace kanvel

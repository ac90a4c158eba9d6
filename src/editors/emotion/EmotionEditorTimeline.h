#pragma once

#include "platform/time/Clock.h"
#include "shell/TimelineTicker.h"

#include <cstdint>
#include <sigc++/signal.h>

namespace kanvel {

// The one periodic timer behind every live part of the emotion editor: it ticks on the live-meter
// epoch grid every 0.05 s (the calibration sampler's pace) and every fourth of those ticks, the
// ones on the 0.2 s grid, is also a meter refresh. Sharing one timer keeps every meter of the
// panel and the wizard's sampler on the same instants without each view scheduling its own.
class EmotionEditorTimeline {
 public:
  static constexpr double kSamplePeriod = 0.05;
  static constexpr double kMeterPeriod = 0.2;

  explicit EmotionEditorTimeline(time::Clock& clock);
  EmotionEditorTimeline(const EmotionEditorTimeline&) = delete;
  EmotionEditorTimeline& operator=(const EmotionEditorTimeline&) = delete;

  // Every tick, with the tick's instant in seconds since the epoch.
  sigc::signal<void(double)> signalSample;
  // Ticks on the meter grid only.
  sigc::signal<void()> signalMeters;

  time::Clock& clock() const { return clock_; }

 private:
  void tick();

  time::Clock& clock_;
  TimelineTicker ticker_;
};

}  // namespace kanvel

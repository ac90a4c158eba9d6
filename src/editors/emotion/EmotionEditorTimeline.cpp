#include "editors/emotion/EmotionEditorTimeline.h"

#include <cmath>

namespace kanvel {

namespace {
constexpr int64_t kSamplesPerMeterTick = 4;
}

EmotionEditorTimeline::EmotionEditorTimeline(time::Clock& clock)
    : clock_(clock), ticker_(clock, kSamplePeriod, [this] { tick(); }) {}

void EmotionEditorTimeline::tick() {
  // The timer fires on the grid; naming the tick by its grid index keeps a late wake-up from
  // moving the meter ticks off the 0.2 s instants.
  const double now = time::secondsSinceReferenceDate(clock_.wallNow());
  const auto index = static_cast<int64_t>(std::llround(now / kSamplePeriod));
  signalSample.emit(static_cast<double>(index) * kSamplePeriod);
  if (index % kSamplesPerMeterTick == 0) signalMeters.emit();
}

}  // namespace kanvel

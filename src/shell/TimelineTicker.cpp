#include "shell/TimelineTicker.h"

#include "pipeline/PanelLiveMeterStore.h"

namespace kanvel {

TimelineTicker::TimelineTicker(time::Clock& clock, double periodSeconds, std::function<void()> tick)
    : clock_(clock), period_(periodSeconds), tick_(std::move(tick)) {
  const double now = time::secondsSinceReferenceDate(clock_.wallNow());
  double first = PanelLiveMeterStore::nextTimelineTick(now, period_);
  // A view first shown exactly on a tick waits for the next one, as it has just been drawn.
  if (first <= now) first += period_;
  timer_ = clock_.after(time::Seconds(first - now), [this] {
    timer_ = clock_.every(time::Seconds(period_), [this] { tick_(); });
    tick_();
  });
}

}  // namespace kanvel

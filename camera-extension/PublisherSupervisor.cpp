#include "PublisherSupervisor.h"

#include "platform/log/Log.h"

#include <algorithm>
#include <cmath>

namespace kanvel::extension {

PublisherSupervisor::PublisherSupervisor(time::Clock& clock, Launch launch, std::function<void()> changed)
    : clock_(clock), launch_(std::move(launch)), changed_(std::move(changed)) {}

void PublisherSupervisor::start() {
  if (running_ || restart_.isActive()) return;
  launch();
}

void PublisherSupervisor::launch() {
  ++launches_;
  ready_ = false;
  saidWhy_ = false;
  running_ = launch_();
  if (!running_) {
    if (reason_.empty()) reason_ = "the publisher could not be started";
    childEnded();
  }
}

void PublisherSupervisor::set(State state, std::string reason) {
  const bool different = state != state_ || reason != reason_;
  state_ = state;
  reason_ = std::move(reason);
  if (different && changed_) changed_();
}

void PublisherSupervisor::childReady() {
  ready_ = true;
  readySince_ = clock_.monotonicNow();
  set(State::published, {});
}

void PublisherSupervisor::childFailed(const std::string& reason) {
  saidWhy_ = true;
  set(State::unavailable, reason);
}

void PublisherSupervisor::childEnded() {
  running_ = false;
  if (ready_ && clock_.monotonicNow() - readySince_ >= kStableRun) endsInARow_ = 0;
  if (state_ == State::published) set(State::unavailable, "the publisher ended; it is started again");
  ready_ = false;
  if (state_ == State::starting) {
    set(State::unavailable, reason_.empty() ? "the publisher ended before it published the node" : reason_);
  }
  ++endsInARow_;
  const double doubled = kFirstDelay.count() * std::ldexp(1.0, std::min(endsInARow_ - 1, 16));
  const time::Seconds longest = saidWhy_ ? kLongestDelayAfterAReason : kLongestDelay;
  delay_ = time::Seconds(std::min(doubled, longest.count()));
  if (endsInARow_ == 1 || endsInARow_ % 10 == 0) {
    log::info("camera-extension", "PipeWire publisher not running (" + reason_ + "); next try in " +
                                      std::to_string(static_cast<int>(delay_.count())) + " s");
  }
  restart_ = clock_.after(delay_, [this] { launch(); });
}

}  // namespace kanvel::extension

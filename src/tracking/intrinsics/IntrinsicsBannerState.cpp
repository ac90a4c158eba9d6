#include "tracking/intrinsics/IntrinsicsBannerState.h"

#include <algorithm>

namespace kanvel {

IntrinsicsBannerState::IntrinsicsBannerState(time::Clock& clock) : clock_(clock) {}

void IntrinsicsBannerState::publish(const IntrinsicsBanner& banner) {
  setEstimating(banner.estimating);
  setMessage(banner.text);
  if (banner.estimating) return;
  if (lastOutcome_ != banner.text) {
    lastOutcome_ = banner.text;
    signalLastOutcomeChanged.emit(lastOutcome_);
  }
  std::erase_if(clearTimers_, [](const time::Timer& timer) { return !timer.isActive(); });
  clearTimers_.push_back(clock_.after(time::Seconds(kClearDelaySeconds), [this, text = banner.text] {
    if (!isEstimatingIntrinsics_ && mogeBannerMessage_ == text) setMessage("");
  }));
}

void IntrinsicsBannerState::setEstimating(bool estimating) {
  if (isEstimatingIntrinsics_ == estimating) return;
  isEstimatingIntrinsics_ = estimating;
  signalIsEstimatingIntrinsicsChanged.emit(estimating);
}

void IntrinsicsBannerState::setMessage(const std::string& message) {
  if (mogeBannerMessage_ == message) return;
  mogeBannerMessage_ = message;
  signalMogeBannerMessageChanged.emit(message);
}

}  // namespace kanvel

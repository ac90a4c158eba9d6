#include "tracking/intrinsics/IntrinsicsBannerState.h"

namespace kanvel {

IntrinsicsBannerState::IntrinsicsBannerState(ScheduleAfter scheduleAfter)
    : scheduleAfter_(std::move(scheduleAfter)), self_(std::make_shared<IntrinsicsBannerState*>(this)) {}

void IntrinsicsBannerState::publish(const IntrinsicsBanner& banner) {
  setEstimating(banner.estimating);
  setMessage(banner.text);
  if (banner.estimating || !scheduleAfter_) return;
  std::weak_ptr<IntrinsicsBannerState*> weak = self_;
  scheduleAfter_(kClearDelaySeconds, [weak, text = banner.text] {
    const auto state = weak.lock();
    if (!state) return;
    IntrinsicsBannerState& self = **state;
    if (!self.isEstimatingIntrinsics_ && self.mogeBannerMessage_ == text) self.setMessage("");
  });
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

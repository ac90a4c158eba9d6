#include "video/FrameInFlightGate.h"

namespace kanvel {

std::optional<int64_t> FrameInFlightGate::claim() {
  std::lock_guard guard(lock_);
  if (inFlight_) return ++refusals_;
  inFlight_ = true;
  return std::nullopt;
}

void FrameInFlightGate::release() {
  std::lock_guard guard(lock_);
  inFlight_ = false;
}

int64_t FrameInFlightGate::refusals() const {
  std::lock_guard guard(lock_);
  return refusals_;
}

}  // namespace kanvel

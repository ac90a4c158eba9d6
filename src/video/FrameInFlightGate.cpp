#include "video/FrameInFlightGate.h"

#include "platform/log/Log.h"
#include "platform/text/TextUtil.h"
#include "video/OutputNames.h"

#include <string>

namespace kanvel {

std::optional<int64_t> FrameInFlightGate::claim() {
  std::lock_guard guard(lock_);
  if (inFlight_) return ++refusals_;
  inFlight_ = true;
  return std::nullopt;
}

bool FrameInFlightGate::claimOrLogRefusal(const char* logCategory, std::string_view sender) {
  const auto refused = claim();
  if (refused && output_names::isReportedRefusal(*refused)) {
    log::debug(logCategory, std::string(sender) + " drop busy frame (total=" + text::decimal(*refused) + ")");
  }
  return !refused;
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

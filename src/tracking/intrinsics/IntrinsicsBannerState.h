#pragma once

#include "platform/time/Clock.h"
#include "tracking/intrinsics/IntrinsicsScheduler.h"

#include <sigc++/signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kanvel {

// The observable intrinsics banner of the main thread. A finished banner clears itself after
// 3 seconds unless another banner replaced it or an estimate is running by then; an estimating banner
// stays until the next one. Each property notifies only on a change.
class IntrinsicsBannerState {
 public:
  static constexpr double kClearDelaySeconds = 3.0;

  // The clearing runs on the timers of `clock` (the main loop's), which must outlive the state.
  explicit IntrinsicsBannerState(time::Clock& clock);
  IntrinsicsBannerState(const IntrinsicsBannerState&) = delete;
  IntrinsicsBannerState& operator=(const IntrinsicsBannerState&) = delete;

  void publish(const IntrinsicsBanner& banner);

  bool isEstimatingIntrinsics() const { return isEstimatingIntrinsics_; }
  const std::string& mogeBannerMessage() const { return mogeBannerMessage_; }
  // The text of the last banner that was no estimate in progress; it stays after the banner clears,
  // so a view opened later (the camera settings) can still say how the last request ended.
  const std::string& lastOutcome() const { return lastOutcome_; }

  sigc::signal<void(bool)> signalIsEstimatingIntrinsicsChanged;
  sigc::signal<void(const std::string&)> signalMogeBannerMessageChanged;
  sigc::signal<void(const std::string&)> signalLastOutcomeChanged;

 private:
  void setEstimating(bool estimating);
  void setMessage(const std::string& message);

  time::Clock& clock_;
  bool isEstimatingIntrinsics_ = false;
  std::string mogeBannerMessage_;
  std::string lastOutcome_;
  // One per finished banner, each clearing on its own; they end with the state.
  std::vector<time::Timer> clearTimers_;
};

}  // namespace kanvel

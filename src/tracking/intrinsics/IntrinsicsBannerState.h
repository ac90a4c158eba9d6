#pragma once

#include "tracking/intrinsics/IntrinsicsScheduler.h"

#include <sigc++/signal.h>

#include <functional>
#include <memory>
#include <string>

namespace kanvel {

// The observable intrinsics banner of the main thread. A finished banner clears itself after
// 3 seconds unless another banner replaced it or an estimate is running by then; an estimating banner
// stays until the next one. Each property notifies only on a change.
class IntrinsicsBannerState {
 public:
  static constexpr double kClearDelaySeconds = 3.0;

  // Runs a block on the main thread after a delay (a GLib timeout in the application, a fake in tests).
  using ScheduleAfter = std::function<void(double seconds, std::function<void()> block)>;

  explicit IntrinsicsBannerState(ScheduleAfter scheduleAfter);
  IntrinsicsBannerState(const IntrinsicsBannerState&) = delete;
  IntrinsicsBannerState& operator=(const IntrinsicsBannerState&) = delete;

  void publish(const IntrinsicsBanner& banner);

  bool isEstimatingIntrinsics() const { return isEstimatingIntrinsics_; }
  const std::string& mogeBannerMessage() const { return mogeBannerMessage_; }

  sigc::signal<void(bool)> signalIsEstimatingIntrinsicsChanged;
  sigc::signal<void(const std::string&)> signalMogeBannerMessageChanged;

 private:
  void setEstimating(bool estimating);
  void setMessage(const std::string& message);

  ScheduleAfter scheduleAfter_;
  bool isEstimatingIntrinsics_ = false;
  std::string mogeBannerMessage_;
  // Delayed blocks hold this weakly, so a block that outlives the state does nothing.
  std::shared_ptr<IntrinsicsBannerState*> self_;
};

}  // namespace kanvel

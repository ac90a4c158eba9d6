#pragma once

#include "platform/time/Clock.h"
#include "stage/VRMBridgeBuffers.h"
#include "tracking/records/HandTrackingSnapshot.h"
#include "tracking/records/TrackingSnapshot.h"

#include <functional>
#include <optional>
#include <string>

namespace kanvel {

// Decides when an encoded face or hands frame reaches the page. Unchanged frames are skipped; each
// kind goes out at most once per 1/60 s. A face frame that is too soon, or that arrives before the
// page has a model, waits in one pending slot (the newest wins) and is flushed one interval after the
// previous push or as soon as the model is ready; hands frames are only ever dropped, because the next
// camera frame replaces them anyway. Main thread only, including the flush timer.
class VRMBridgePush {
 public:
  // `evaluate` runs a JavaScript text in the page; empty while there is no web view.
  VRMBridgePush(time::Clock& clock, VRMBridgeBuffers& buffers, std::function<void(const std::string&)> evaluate);
  VRMBridgePush(const VRMBridgePush&) = delete;
  VRMBridgePush& operator=(const VRMBridgePush&) = delete;

  static constexpr time::Seconds kMinimumInterval{1.0 / 60.0};
  static constexpr const char* kPullTrackingCall = "window.OculetVRM && window.OculetVRM.pullTracking();";
  static constexpr const char* kPullHandsCall = "window.OculetVRM && window.OculetVRM.pullHands();";

  void apply(const TrackingSnapshot& snapshot);
  void applyHands(const HandTrackingSnapshot& snapshot, bool mirrored);

  // The page reports its model loaded (true) or starts loading another (false). A waiting face
  // frame goes out at once when the model becomes ready.
  void setModelReady(bool ready);
  bool modelReady() const { return modelReady_; }

  // The mirror setting for face frames; a change forgets the last frames so the next ones are sent
  // even when their bytes happen to match.
  void setMirror(bool mirrored);

  bool hasPendingTracking() const { return pendingTracking_.has_value(); }

 private:
  bool tooSoon(const std::optional<time::MonotonicTime>& last) const;
  void pushBinary(BridgeBytes bytes, bool force);
  void schedulePendingFlush();
  void evaluate(const char* call);

  time::Clock& clock_;
  VRMBridgeBuffers& buffers_;
  std::function<void(const std::string&)> evaluate_;
  bool modelReady_ = false;
  bool desiredMirror_ = true;
  std::optional<BridgeBytes> pendingTracking_;
  std::optional<BridgeBytes> lastTracking_;
  std::optional<BridgeBytes> lastHands_;
  std::optional<time::MonotonicTime> lastPushTime_;
  std::optional<time::MonotonicTime> lastHandPushTime_;
  // Owned here, so destroying the push cancels a flush that would otherwise outlive it.
  time::Timer pendingFlush_;
};

}  // namespace kanvel

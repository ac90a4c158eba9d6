#include "stage/VRMBridgeBuffers.h"

namespace kanvel {

void VRMBridgeBuffers::setTracking(BridgeBytes bytes) {
  auto shared = std::make_shared<const BridgeBytes>(std::move(bytes));
  std::lock_guard lock(bridgeLock_);
  latestTracking_ = std::move(shared);
}

void VRMBridgeBuffers::setHands(BridgeBytes bytes) {
  auto shared = std::make_shared<const BridgeBytes>(std::move(bytes));
  std::lock_guard lock(bridgeLock_);
  latestHands_ = std::move(shared);
}

SharedBridgeBytes VRMBridgeBuffers::tracking() const {
  std::lock_guard lock(bridgeLock_);
  return latestTracking_;
}

SharedBridgeBytes VRMBridgeBuffers::hands() const {
  std::lock_guard lock(bridgeLock_);
  return latestHands_;
}

}  // namespace kanvel

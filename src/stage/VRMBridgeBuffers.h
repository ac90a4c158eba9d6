#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kanvel {

using BridgeBytes = std::vector<uint8_t>;
using SharedBridgeBytes = std::shared_ptr<const BridgeBytes>;

// The newest encoded face and hands frames, written by the push on the main thread and read by the
// scheme's bridge route on the thread on which the web view starts its tasks. A read never clears a
// buffer: the page may fetch the same bytes again until the next push. The buffers are shared, so the
// copy taken under the lock is a reference count, and the lock is held for nothing else.
class VRMBridgeBuffers {
 public:
  void setTracking(BridgeBytes bytes);
  void setHands(BridgeBytes bytes);
  SharedBridgeBytes tracking() const;
  SharedBridgeBytes hands() const;

 private:
  mutable std::mutex bridgeLock_;
  SharedBridgeBytes latestTracking_;
  SharedBridgeBytes latestHands_;
};

}  // namespace kanvel

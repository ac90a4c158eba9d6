#include "video/VirtualCameraSink.h"

#include "platform/log/Log.h"

namespace kanvel {

bool VirtualCameraSink::start() {
  std::lock_guard guard(lock_);
  if (isStreaming_) return true;
  log::info("VirtualCamera", "VirtualCameraSink: no capture device named kanvel Camera");
  return false;
}

void VirtualCameraSink::stop() {
  std::lock_guard guard(lock_);
  isStreaming_ = false;
  shouldEnqueue_ = false;
}

bool VirtualCameraSink::readyForFrame() const {
  std::lock_guard guard(lock_);
  return isStreaming_ && shouldEnqueue_;
}

bool VirtualCameraSink::enqueueRGBA(std::span<const uint8_t>, int64_t, int64_t, bool, bool) { return false; }

bool VirtualCameraSink::enqueueJPEG(std::span<const uint8_t>, bool) { return false; }

}  // namespace kanvel

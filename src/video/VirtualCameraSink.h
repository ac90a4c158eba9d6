#pragma once

#include <cstdint>
#include <mutex>
#include <span>

namespace kanvel {

// The writer into the camera extension's sink stream. Until the device exists this build has no
// stream to write to: start() fails, so the routing reports the missing camera device, and every
// frame is refused.
class VirtualCameraSink {
 public:
  VirtualCameraSink() = default;
  VirtualCameraSink(const VirtualCameraSink&) = delete;
  VirtualCameraSink& operator=(const VirtualCameraSink&) = delete;

  // True when the sink stream runs (also when it already ran).
  bool start();
  void stop();
  // isStreaming and shouldEnqueue, read together under the lock.
  bool readyForFrame() const;
  // True when a frame was enqueued.
  bool enqueueRGBA(std::span<const uint8_t> bytes, int64_t width, int64_t height, bool mirror, bool flipVertical);
  bool enqueueJPEG(std::span<const uint8_t> bytes, bool mirror);

 private:
  mutable std::mutex lock_;
  bool isStreaming_ = false;
  bool shouldEnqueue_ = false;
};

}  // namespace kanvel

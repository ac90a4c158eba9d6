#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "platform/time/Clock.h"
#include "platform/video/PixelBuffer.h"
#include "tracking/records/DetectedFaceRect.h"

namespace kanvel {

namespace platform::vision {
class FrontalFaceDetector;
}

// What the face tracker model needs of a face-rectangle detector; tests put a scripted one in place.
class FaceRectangleDetector {
 public:
  // The rectangles and the detection's own duration in milliseconds.
  using Completion = std::function<void(std::vector<DetectedFaceRect>, double)>;

  virtual ~FaceRectangleDetector() = default;
  // Blocks the caller until the detection is done.
  virtual std::vector<DetectedFaceRect> detect(const std::shared_ptr<platform::PixelBuffer>& frame) = 0;
  // Returns at once; the completion runs later on the detector's own queue.
  virtual void detectAsync(std::shared_ptr<platform::PixelBuffer> frame, Completion completion) = 0;
};

// Face rectangles of camera frames on the detector queue "marrowby.vision": normalised, bottom-left
// origin, angles 0 where the detector gives none, face number -1. Every detection runs on that one
// queue, so the detector it reuses is never used twice at once. A failed detection gives no rectangle.
class VisionFaceDetector final : public FaceRectangleDetector {
 public:
  static constexpr const char* kQueueLabel = "marrowby.vision";
  // The elapsed milliseconds are measured on the monotonic time of `clock`, which must outlive the
  // detections.
  explicit VisionFaceDetector(const time::Clock& clock);
  ~VisionFaceDetector() override;

  std::vector<DetectedFaceRect> detect(const std::shared_ptr<platform::PixelBuffer>& frame) override;
  void detectAsync(std::shared_ptr<platform::PixelBuffer> frame, Completion completion) override;

  // One detection on the calling thread; only ever called from the detector queue.
  static std::vector<DetectedFaceRect> detectLocked(platform::vision::FrontalFaceDetector& detector,
                                                    platform::PixelBuffer& frame);

 private:
  const time::Clock& clock_;
  // Shared with the queued work, which may outlive this object when the queue's last owner drops it
  // from the queue's own thread.
  std::shared_ptr<platform::vision::FrontalFaceDetector> request_;
  platform::SerialQueue queue_{kQueueLabel};  // last: destroyed first, running the work still queued
};

}  // namespace kanvel

#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/video/PixelBuffer.h"
#include "tracking/records/DetectedFaceRect.h"
#include "tracking/records/HandTrackingSnapshot.h"
#include "tracking/records/HandTrackingUnavailability.h"

namespace kanvel {

// A normalised rectangle, top-left origin: the face box the hand and pose tracker derives from the body.
struct PoseFaceSeed {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PoseFaceSeed&) const = default;
};

// What the face tracker model asks of the hand and pose tracker. Every call may come from any of the
// model's threads; an implementation guards its own state (its pose seed under its own lock).
class HandTracking {
 public:
  using Publisher = std::function<void(const HandTrackingSnapshot&)>;

  virtual ~HandTracking() = default;
  // False when the landmarker library is missing: then it never publishes.
  virtual bool isAvailable() const = 0;
  // Present exactly when the tracker is not available.
  virtual std::optional<HandTrackingUnavailability> unavailability() const { return std::nullopt; }
  virtual void setPublisher(Publisher publisher) = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual void setPoseEnabled(bool enabled) = 0;
  virtual void enqueue(const std::shared_ptr<platform::PixelBuffer>& frame) = 0;
  virtual void updateFaceRect(const std::optional<DetectedFaceRect>& rect) = 0;
  virtual std::optional<PoseFaceSeed> publishedPoseFaceSeed() const = 0;
  // Whether a frame gave a tracked pose within the last `seconds`: false while switched off, with
  // the pose part off, without the library, and once frames stop showing a body. The published seed
  // outlives all of these, so it is to be trusted only while this holds.
  virtual bool deliveredPoseWithin(double seconds) const = 0;
  // Main thread, at quit: refuses later frames, lets the frame in hand finish and closes what the
  // tracker runs on, all before it returns. Final: nothing starts again after it.
  virtual void finish() = 0;
  // After finish: work the tracker could not wait for still runs on a thread of its own (a model
  // still being read), so the process must end without its exit handlers.
  virtual bool leavesWorkRunning() const { return false; }
};

// Stands in while no landmarker library exists on the machine: takes every call, tracks nothing.
class UnavailableHandTracker final : public HandTracking {
 public:
  explicit UnavailableHandTracker(HandTrackingUnavailability why = {}) : why_(std::move(why)) {}
  bool isAvailable() const override { return false; }
  std::optional<HandTrackingUnavailability> unavailability() const override { return why_; }
  void setPublisher(Publisher) override {}
  void setEnabled(bool) override {}
  void setPoseEnabled(bool) override {}
  void enqueue(const std::shared_ptr<platform::PixelBuffer>&) override {}
  void updateFaceRect(const std::optional<DetectedFaceRect>&) override {}
  std::optional<PoseFaceSeed> publishedPoseFaceSeed() const override { return std::nullopt; }
  bool deliveredPoseWithin(double) const override { return false; }
  void finish() override {}

 private:
  HandTrackingUnavailability why_;
};

}  // namespace kanvel

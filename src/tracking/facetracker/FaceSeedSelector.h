#pragma once

#include "tracking/facetracker/FaceCVARecords.h"
#include "tracking/facetracker/FaceTrackerStatus.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kanvel {

// Chooses the seed box the face engine gets with each frame, and when the face-rectangle detector
// runs. In order of preference: the engine's own face while it is tracked; else a pose-derived box
// when there is one to use; else the latest detector rectangle, else a search of this very frame,
// else the engine's last seed. While tracking, the detector runs on every
// kVisionEveryNWhileTracking-th frame to catch a better face; off tracking on every frame; never
// while a pose box stands in for it. Tracker queue only.
class FaceSeedSelector {
 public:
  static constexpr int64_t kVisionEveryNWhileTracking = 8;
  // Frames without a face before the engine's own seed is dropped.
  static constexpr int64_t kMissedFramesBeforeSeedDrop = 7;

  struct Sources {
    std::optional<FaceCVADetectedFaceBox> detector;  // the latest detector rectangle
    // The pose-derived box, given only while the settings permit the pose seed and the pose tracker
    // keeps delivering poses; without it every rule is Face Link's.
    std::optional<FaceCVADetectedFaceBox> pose;
  };

  struct Choice {
    std::vector<FaceCVADetectedFaceBox> seeds;  // empty or one box
    FaceSource source = FaceSource::none;
    bool operator==(const Choice&) const = default;
  };

  // Searches the current frame for a face; answers the box found. Called only when a search is due.
  using Search = std::function<std::optional<FaceCVADetectedFaceBox>()>;

  // True while the engine's own face is followed from frame to frame.
  bool isTracking() const { return engineSeed_.has_value() && missedTrackFrames_ == 0; }
  const std::optional<FaceCVADetectedFaceBox>& engineSeed() const { return engineSeed_; }
  int64_t missedTrackFrames() const { return missedTrackFrames_; }

  Choice choose(const Sources& sources, const Search& search) const;

  // Whether the background detector should look at this frame; advances the cadence.
  bool detectorDue(const Sources& sources);

  // Learns from the engine's answer to a frame (none when it answered nothing).
  void update(const std::optional<FaceCVAFrameOutput>& output);

 private:
  std::optional<FaceCVADetectedFaceBox> engineSeed_;
  int64_t missedTrackFrames_ = 0;
  int64_t detectorTick_ = 0;
};

}  // namespace kanvel

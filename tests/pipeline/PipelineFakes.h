#pragma once

#include "pipeline/EmotionPatternTicker.h"
#include "pipeline/SnapshotSender.h"
#include "tracking/records/TrackingSnapshotSource.h"
#include "pipeline/VTubeStudioTrackingSink.h"

#include <string>
#include <vector>

namespace kanvel::testing {

// Stands in for an output sender; keeps every snapshot it was handed.
class RecordingSender : public SnapshotSender {
 public:
  void send(const TrackingSnapshot& snapshot) override { sent.push_back(snapshot); }
  std::vector<TrackingSnapshot> sent;
};

class RecordingVTS : public VTubeStudioTrackingSink {
 public:
  void sendTracking(const TrackingSnapshot& snapshot, bool includeARKitCustom) override {
    sent.push_back(snapshot);
    flags.push_back(includeARKitCustom);
  }
  std::vector<TrackingSnapshot> sent;
  std::vector<bool> flags;
};

class RecordingEmotions : public EmotionPatternTicker {
 public:
  void tick(const TrackingSnapshot& snapshot) override { ticks.push_back(snapshot); }
  std::vector<TrackingSnapshot> ticks;
};

// The face tracker's published snapshot and lifecycle; `calls` logs "start", "stop" and "apply".
class FakeSnapshotSource : public TrackingSnapshotSource {
 public:
  void start(AppPreferences&) override { calls.push_back("start"); }
  void stop() override { calls.push_back("stop"); }
  void applyTrackingPreferences(AppPreferences&) override { calls.push_back("apply"); }
  const TrackingSnapshot& snapshot() const override { return snapshot_; }

  // Publishes like the tracker: only a snapshot that differs is announced, unless `force` is set
  // (to check that the hooks guard on their own).
  void publish(const TrackingSnapshot& snapshot, bool force = false) {
    if (!force && snapshot == snapshot_) return;
    snapshot_ = snapshot;
    signalSnapshotChanged.emit(snapshot_);
  }

  std::vector<std::string> calls;

 private:
  TrackingSnapshot snapshot_;
};

}  // namespace kanvel::testing

#pragma once

#include "settings/ScopedConnection.h"
#include "tracking/records/TrackingSnapshot.h"

#include <optional>
#include <sigc++/connection.h>
#include <vector>

namespace kanvel {

class AppPreferences;
class EmotionPatternTicker;
class ExpressionMappingController;
class PanelLiveMeterStore;
class TrackingSnapshotInterpolator;
class TrackingSnapshotSource;
class TrackingTuningEngine;
class VTubeStudioTrackingSink;

// Ties the long-lived tracking objects together for the main window that places it: starts and
// stops tracking with the window, re-applies three tracking settings, and runs the per-frame chain
// on every new published snapshot (tune, remap, interpolator target, live meters, emotions and, when
// the stored routing says so, the VTube Studio client). It owns none of the objects.
// Main thread only.
class TrackingPipelineHooks {
 public:
  // The window's shared objects; all must outlive the hooks.
  struct Shared {
    AppPreferences& preferences;
    TrackingSnapshotSource& model;
    TrackingTuningEngine& tuning;
    ExpressionMappingController& expressionMapping;
    EmotionPatternTicker& emotionPatterns;
    TrackingSnapshotInterpolator& motion60;
    PanelLiveMeterStore& meterStore;
    VTubeStudioTrackingSink& vts;
  };

  explicit TrackingPipelineHooks(Shared shared);
  ~TrackingPipelineHooks();  // unmounts when still mounted
  TrackingPipelineHooks(const TrackingPipelineHooks&) = delete;
  TrackingPipelineHooks& operator=(const TrackingPipelineHooks&) = delete;

  // The pipeline is placed behind the windows: starts the interpolator and the tracker. The shell
  // counts its windows and keeps one pipeline for all of them, so the hooks count nothing.
  void mount();
  // The pipeline is taken down: stops the interpolator, then the tracker.
  void unmount();
  bool isMounted() const { return mounted_; }

  // The chain for one published snapshot; the tracker's change signal drives it while mounted.
  void runChain(const TrackingSnapshot& snapshot);

 private:
  void onSnapshotChanged(const TrackingSnapshot& snapshot);
  void applyTrackingPreferences();

  Shared shared_;
  bool mounted_ = false;
  // The snapshot the chain last ran for (or the one present at mount): an equal one triggers nothing.
  std::optional<TrackingSnapshot> lastSnapshot_;
  std::vector<ScopedConnection> connections_;
};

}  // namespace kanvel

#pragma once

#include "tracking/records/TrackingSnapshot.h"

#include <sigc++/connection.h>

namespace kanvel {

class AppPreferences;
class SnapshotSender;
class TrackingSnapshotInterpolator;

// Hands every changed 60 Hz interpolator output to the sender of the stored output protocol:
// iFacialMocap or VMC, nothing for VTube Studio (fed per camera frame by the pipeline hooks) and
// nothing at all when the use mode sends no tracking to other applications. Keeps no state.
// Main thread only: each send happens inside the interpolator's tick.
class TrackingOutputForwarder {
 public:
  TrackingOutputForwarder(AppPreferences& preferences, TrackingSnapshotInterpolator& motion60,
                          SnapshotSender& ifacial, SnapshotSender& vmc, bool modeShowsOutput);
  ~TrackingOutputForwarder();
  TrackingOutputForwarder(const TrackingOutputForwarder&) = delete;
  TrackingOutputForwarder& operator=(const TrackingOutputForwarder&) = delete;

  // What the host passes as modeShowsOutput: true unless "app.useMode" holds "avatarStudio".
  static bool modeShowsOutputFor(const AppPreferences& preferences);

  bool modeShowsOutput() const { return modeShowsOutput_; }

  // The reaction to one new output.
  void forward(const TrackingSnapshot& output);

 private:
  AppPreferences& preferences_;
  SnapshotSender& ifacial_;
  SnapshotSender& vmc_;
  const bool modeShowsOutput_;
  sigc::connection connection_;
};

}  // namespace kanvel

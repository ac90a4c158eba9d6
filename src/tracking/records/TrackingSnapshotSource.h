#pragma once

#include "platform/files/TrustedLibrary.h"
#include "tracking/records/FaceModelFailure.h"
#include "tracking/records/HandTrackingUnavailability.h"
#include "tracking/records/TrackingSnapshot.h"

#include <optional>
#include <sigc++/signal.h>

namespace kanvel {

class AppPreferences;

// What the pipeline hooks need of the face tracker: its lifecycle and its published snapshot.
// `signalSnapshotChanged` fires on the main thread, with the new snapshot, whenever the published
// snapshot changes (an equal snapshot is not announced).
class TrackingSnapshotSource {
 public:
  virtual ~TrackingSnapshotSource() = default;

  // Begins capture and tracking with the current settings; may be called again while running, and
  // each call applies the settings anew.
  virtual void start(AppPreferences& preferences) = 0;
  virtual void stop() = 0;
  // Re-reads the face-loss hold and the hand and pose tracking switches.
  virtual void applyTrackingPreferences(AppPreferences& preferences) = 0;

  virtual const TrackingSnapshot& snapshot() const = 0;
  // Why hand and pose tracking cannot run here; none when they can. Fixed for the tracker's life.
  virtual std::optional<HandTrackingUnavailability> handTrackingUnavailability() const { return std::nullopt; }
  // The face engine (or the runtime it needs) that the trust rule refused, once the tracker has tried
  // to start it; none while it runs or fails for another reason. A snapshot change announces it.
  virtual std::optional<files::RefusedFile> faceEngineRefusal() const { return std::nullopt; }
  // The model file that kept the face engine from starting, once the tracker has tried to start it;
  // none while it runs or fails for another reason. A snapshot change announces it.
  virtual std::optional<FaceModelFailure> faceModelFailure() const { return std::nullopt; }
  sigc::signal<void(const TrackingSnapshot&)> signalSnapshotChanged;
};

}  // namespace kanvel

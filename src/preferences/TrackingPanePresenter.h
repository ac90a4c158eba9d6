#pragma once

#include "pipeline/TrackingTuningEngine.h"
#include "settings/AppPreferences.h"
#include "settings/ScopedConnection.h"
#include "tracking/records/TrackingSnapshotSource.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kanvel {

// The tracking pane's rules: which upper-body controls are enabled, the read-outs, the front reset,
// and what the pane does while it is on screen: it retunes each time it comes on screen, and then
// the hold re-applies the tracker's preferences and the smoothing re-runs the tuning engine. The
// settings window keeps its panes, so the pane comes and goes many times in one presenter's life.
class TrackingPanePresenter {
 public:
  struct Enablement {
    bool handTracking = false;
    bool poseTracking = false;
    bool shoulder = false;
    bool wristSource = false;
    bool operator==(const Enablement&) const = default;
  };

  TrackingPanePresenter(AppPreferences& preferences, TrackingSnapshotSource& tracker, TrackingTuningEngine& tuning);

  // The pane came on screen: retunes on the current snapshot and reacts to changes until it leaves.
  void appear();
  // The pane left the screen: changes made meanwhile trigger nothing here.
  void disappear();
  bool isShown() const { return shown_; }

  Enablement enablement() const;
  // Without the landmarker library nothing of the upper body can run: every row is greyed out and
  // keeps its stored value.
  static Enablement enablementFor(std::string_view useModeRaw, bool handTracking, bool poseTracking,
                                  bool handTrackingAvailable = true);

  // Why hand and pose tracking cannot run here (a headline and its detail), or none when they can.
  struct Unavailable {
    std::string title;
    std::string detail;
    std::string command = {};  // one that lets it run, which the detail names; or ""
    bool operator==(const Unavailable&) const = default;
  };
  std::optional<Unavailable> handTrackingUnavailable() const;
  // Why face tracking is off when a model file of the face engine kept it from starting: the file,
  // what is wrong with it, the runtime's words and what puts it right; none otherwise.
  std::optional<Unavailable> faceModelUnusable() const;

  // The face engine the trust rule refused: which file, why, and the command that allows it.
  struct EngineRefused {
    std::string title;
    std::string detail;
    std::string command;  // "" when no command helps
    bool operator==(const EngineRefused&) const = default;
  };
  std::optional<EngineRefused> faceEngineRefused() const;

  std::string faceLossHoldText() const;
  std::string limbReturnText() const;
  std::string limbEntryText() const;
  std::string smoothingText() const;
  static std::string faceLossHoldText(double seconds);
  static std::string limbReturnText(double percent);
  static std::string limbEntryText(double percent);
  static std::string smoothingText(double strength);

  void resetUpperBodyFront();

 private:
  void applyTuning();

  AppPreferences& preferences_;
  TrackingSnapshotSource& tracker_;
  TrackingTuningEngine& tuning_;
  ScopedConnection holdConnection_;
  ScopedConnection smoothingConnection_;
  bool shown_ = false;
  // The pane asks at every tracking snapshot; the words (which walk the refused file's folders) are
  // made again only when what the tracker reports changes.
  struct RefusalWords {
    files::RefusedFile refused;
    std::filesystem::path language;  // the string table the words came from
    EngineRefused words;
  };
  mutable std::optional<RefusalWords> refusalWords_;
};

}  // namespace kanvel

#pragma once

#include "preferences/TrackingPanePresenter.h"

#include <adwaita.h>
#include <gtkmm.h>
#include <vector>

namespace kanvel {

// The tracking tab: the face-loss hold and front reset, the hand and pose switches, limb timing and
// head smoothing, each with its read-out.
class TrackingSettingsPane : public Gtk::Box {
 public:
  TrackingSettingsPane(AppPreferences& preferences, TrackingSnapshotSource& tracker, TrackingTuningEngine& tuning);

 private:
  void refresh();
  void showEngineRefusal();
  void showModelFailure();
  void showHandUnavailability();

  AppPreferences& preferences_;
  TrackingPanePresenter presenter_;
  GtkWidget* handRow_ = nullptr;
  GtkWidget* poseRow_ = nullptr;
  GtkWidget* shoulderRow_ = nullptr;
  GtkWidget* wristRow_ = nullptr;
  AdwActionRow* engineRow_ = nullptr;
  Gtk::Button* engineCopy_ = nullptr;
  std::optional<TrackingPanePresenter::EngineRefused> engineShown_;
  AdwActionRow* modelNotice_ = nullptr;
  std::optional<TrackingPanePresenter::Unavailable> modelShown_;
  AdwActionRow* handNotice_ = nullptr;
  std::optional<TrackingPanePresenter::Unavailable> handShown_;
  AdwActionRow* holdRow_ = nullptr;
  AdwActionRow* returnRow_ = nullptr;
  AdwActionRow* entryRow_ = nullptr;
  AdwActionRow* smoothingRow_ = nullptr;
  std::vector<ScopedConnection> connections_;
};

}  // namespace kanvel

/*
 * Builds the tracking tab's rows once in the constructor and afterwards changes their visibility,
 * sensitivity and subtitles. Rows write to preferences; when an observed preference changes,
 * refresh() asks the presenter again which rows can be used and what their read-outs say. Tracker
 * snapshots take a second path through three notice methods, which compare the presenter's answer
 * with the one last shown and touch the widgets just when it differs. Mapping and unmapping the
 * pane tell the presenter when it appears and disappears.
 */
#include "preferences/TrackingSettingsPane.h"

#include "preferences/PreferenceRows.h"
#include "settings/ConnectChanges.h"
#include "settings/L10n.h"

namespace kanvel {

namespace rows = preference_rows;

TrackingSettingsPane::TrackingSettingsPane(AppPreferences& preferences, TrackingSnapshotSource& tracker,
                                           TrackingTuningEngine& tuning)
    : Gtk::Box(Gtk::Orientation::VERTICAL), preferences_(preferences), presenter_(preferences, tracker, tuning) {
  AdwPreferencesPage* page = rows::page(*this);
  AdwPreferencesGroup* face =
      rows::group(page, L10n::t("settings.tracking.section_face"), L10n::t("settings.tracking.front_reset_footer"));
  // Known once the tracker has tried to start the engine, so it follows the tracker's snapshots.
  engineRow_ = rows::warningRow(face, L10n::t("settings.tracking.face_engine_refused"));
  gtk_widget_add_css_class(GTK_WIDGET(engineRow_), "kanvel-face-engine-refused");
  gtk_widget_set_visible(GTK_WIDGET(engineRow_), FALSE);
  engineCopy_ = Gtk::make_managed<Gtk::Button>(L10n::t("settings.tracking.copy_command"));
  engineCopy_->signal_clicked().connect([this] {
    // Reads engineShown_ at the click, so the button copies the command of the refusal shown now.
    // With no refusal or an empty command the clipboard keeps what it had.
    if (engineShown_ && !engineShown_->command.empty()) engineCopy_->get_clipboard()->set_text(engineShown_->command);
  });
  rows::addSuffix(engineRow_, *engineCopy_);
  modelNotice_ = rows::warningRow(face, L10n::t("settings.tracking.face_model_unusable"), {});
  gtk_widget_add_css_class(GTK_WIDGET(modelNotice_), "kanvel-face-model-unusable");
  gtk_widget_set_visible(GTK_WIDGET(modelNotice_), FALSE);
  // The snapshot's content is ignored: each method asks the presenter and returns early if the
  // answer is unchanged. The connection is kept in connections_, declared last in the class and so
  // destroyed before presenter_ and the other members the handler reads.
  connections_.emplace_back(tracker.signalSnapshotChanged.connect([this](const TrackingSnapshot&) {
    showEngineRefusal();
    showModelFailure();
    showHandUnavailability();
  }));
  // Shows what the presenter already knows without waiting for a snapshot. The hand notice waits
  // until the end of the constructor, because its method can call refresh(), which writes to rows
  // not yet built here.
  showEngineRefusal();
  showModelFailure();
  rows::buttonRow(face, L10n::t("settings.tracking.front_reset"), L10n::t("settings.tracking.front_reset_help"),
                  "edit-undo-symbolic", [this] { presenter_.resetUpperBodyFront(); });
  // The range is 0 to 10 with a step of 0.1. The two marks below repeat its ends as text, so a new
  // range needs new marks as well.
  Gtk::Scale* hold = rows::sliderRow(face, L10n::t("settings.tracking.face_loss_delay"), L10n::t("settings.tracking.face_loss_delay_help"),
                                     0, 10, 0.1, preferences.faceLossHoldSeconds, connections_);
  // The one slider with end labels.
  hold->add_mark(0, Gtk::PositionType::BOTTOM, "0");
  hold->add_mark(10, Gtk::PositionType::BOTTOM, "10");
  holdRow_ = ADW_ACTION_ROW(rows::rowOf(*hold));

  AdwPreferencesGroup* body = rows::group(page, L10n::t("settings.tracking.section_upper_body"));
  // The library is looked for once, at start, but a model bundle it refuses shows only when the
  // tracker first starts: the notice follows the snapshots.
  handNotice_ = rows::warningRow(body, L10n::t("facetracker.handTracking.unavailable"), {});
  gtk_widget_add_css_class(GTK_WIDGET(handNotice_), "kanvel-hand-tracking-unavailable");
  gtk_widget_set_visible(GTK_WIDGET(handNotice_), FALSE);
  handRow_ = rows::rowOf(*rows::switchRow(body, L10n::t("vrm.hand_tracking.toggle"), L10n::t("vrm.hand_tracking.toggle_help"),
                                          preferences.handTrackingEnabled, connections_));
  poseRow_ = rows::rowOf(*rows::switchRow(body, L10n::t("settings.tracking.pose_toggle"), L10n::t("settings.tracking.pose_toggle_help"),
                                          preferences.poseTrackingEnabled, connections_));
  shoulderRow_ = rows::rowOf(*rows::switchRow(body, L10n::t("settings.tracking.pose_shoulder"),
                                              L10n::t("settings.tracking.pose_shoulder_help"), preferences.poseShoulderUpDown,
                                              connections_));
  // Row 0 is pose and row 1 is face, matching the order of the labels below. Just the exact text
  // "face" gives 1, so an unrecognised value shows as pose. The callback maps back: index 1 stores
  // "face", any other index stores "pose".
  auto wristShown = [this] { return preferences_.poseWristSourceRaw.get() == "face" ? 1u : 0u; };
  AdwComboRow* wrist = rows::comboRow(
      body, L10n::t("settings.tracking.pose_wrist"),
      {L10n::t("settings.tracking.pose_wrist_pose"), L10n::t("settings.tracking.pose_wrist_face")}, wristShown(),
      [this](unsigned index) { preferences_.poseWristSourceRaw = std::string(index == 1 ? "face" : "pose"); });
  rows::followSetting(wrist, preferences.poseWristSourceRaw, wristShown, connections_);
  wristRow_ = GTK_WIDGET(wrist);
  returnRow_ = ADW_ACTION_ROW(rows::rowOf(
      *rows::sliderRow(body, L10n::t("settings.tracking.limb_return"), {}, 25, 200, 5, preferences.limbReturnPercent, connections_)));
  entryRow_ = ADW_ACTION_ROW(rows::rowOf(
      *rows::sliderRow(body, L10n::t("settings.tracking.limb_entry"), {}, 25, 200, 5, preferences.limbEntryPercent, connections_)));
  smoothingRow_ = ADW_ACTION_ROW(rows::rowOf(*rows::sliderRow(body, L10n::t("settings.tracking.smoothing"),
                                                              L10n::t("settings.tracking.smoothing_help"), 0, 1, 0.05,
                                                              preferences.smoothingStrength, connections_)));

  auto changed = [this](auto&&...) { refresh(); };
  // One handler serves settings of different types, since it ignores its arguments and refresh()
  // reads everything again. A setting that starts to affect a read-out or a row's sensitivity has
  // to be listed here, or the pane would show the old state.
  connectChanges(connections_, changed, preferences.useModeRaw, preferences.handTrackingEnabled,
                 preferences.poseTrackingEnabled, preferences.faceLossHoldSeconds, preferences.limbReturnPercent,
                 preferences.limbEntryPercent, preferences.smoothingStrength);
  // The settings window keeps this pane: each showing of the tab (or of the window) is a new appearance.
  signal_map().connect([this] { presenter_.appear(); });
  signal_unmap().connect([this] { presenter_.disappear(); });
  // Runs once the rows exist, because a changed notice calls refresh(). While hand tracking is
  // available the answer equals the empty handShown_ and the method returns early, so the first
  // read-outs depend on the explicit refresh() below.
  showHandUnavailability();
  refresh();
}

void TrackingSettingsPane::showHandUnavailability() {
  auto unavailable = presenter_.handTrackingUnavailable();
  if (unavailable == handShown_) return;
  handShown_ = std::move(unavailable);
  gtk_widget_set_visible(GTK_WIDGET(handNotice_), handShown_.has_value());
  if (handShown_) rows::setWarningSubtitle(handNotice_, handShown_->detail, {handShown_->command});
  // Unlike the two methods below, this one also refreshes the rows, so their sensitivity is worked
  // out again when hand tracking becomes available or unavailable.
  refresh();
}

void TrackingSettingsPane::showModelFailure() {
  auto unusable = presenter_.faceModelUnusable();
  if (unusable == modelShown_) return;
  modelShown_ = std::move(unusable);
  gtk_widget_set_visible(GTK_WIDGET(modelNotice_), modelShown_.has_value());
  if (modelShown_) rows::setWarningSubtitle(modelNotice_, modelShown_->detail);
}

void TrackingSettingsPane::showEngineRefusal() {
  auto refused = presenter_.faceEngineRefused();
  if (refused == engineShown_) return;
  engineShown_ = std::move(refused);
  gtk_widget_set_visible(GTK_WIDGET(engineRow_), engineShown_.has_value());
  if (!engineShown_) return;
  rows::setWarningSubtitle(engineRow_, engineShown_->detail, {engineShown_->command});
  // A refusal can come without a command, and then there is nothing to copy.
  engineCopy_->set_visible(!engineShown_->command.empty());
}

void TrackingSettingsPane::refresh() {
  const TrackingPanePresenter::Enablement enabled = presenter_.enablement();
  gtk_widget_set_sensitive(handRow_, enabled.handTracking);
  gtk_widget_set_sensitive(poseRow_, enabled.poseTracking);
  gtk_widget_set_sensitive(shoulderRow_, enabled.shoulder);
  gtk_widget_set_sensitive(wristRow_, enabled.wristSource);
  adw_action_row_set_subtitle(holdRow_, presenter_.faceLossHoldText().c_str());
  adw_action_row_set_subtitle(returnRow_, presenter_.limbReturnText().c_str());
  adw_action_row_set_subtitle(entryRow_, presenter_.limbEntryText().c_str());
  adw_action_row_set_subtitle(smoothingRow_, presenter_.smoothingText().c_str());
}

}  // namespace kanvel

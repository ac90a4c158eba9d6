/*
 * Builds the camera tab and keeps it in step with the camera. Picks go to the presenter, which
 * stores and applies them; signals bring back changes to the device list, the active size, the
 * re-estimate note and the export error. The intrinsics are polled instead: while their section is
 * open, a timer copies the meter store's latest snapshot into a fixed set of rows. Export prepares
 * its bytes first and asks for a file afterwards.
 */
#include "preferences/CameraSettingsPane.h"
#include "platform/gtkstyle/Tooltip.h"

#include "preferences/PreferenceRows.h"
#include "settings/L10n.h"

namespace kanvel {

namespace rows = preference_rows;

// The presenter is given *target_, so target_ must be declared before presenter_ in the class:
// members are initialized in declaration order, whatever this list says. Both sections are built
// before the signals are connected, because the handlers use their widgets.
CameraSettingsPane::CameraSettingsPane(AppPreferences& preferences, std::unique_ptr<CameraPaneTarget> target,
                                       PanelLiveMeterStore& meterStore)
    : Gtk::Box(Gtk::Orientation::VERTICAL), preferences_(preferences), target_(std::move(target)),
      meterStore_(meterStore), presenter_(preferences, *target_) {
  AdwPreferencesPage* page = rows::page(*this);
  buildCaptureSection(page);
  buildIntrinsicsSection(page);
  connections_.emplace_back(target_->signalCameraChanged.connect([this] {
    activeResolution_->set_text(presenter_.activeResolutionText());
    refreshDevices();
  }));
  // The selection can also change through the preference alone, with no camera event to announce
  // it.
  connections_.emplace_back(preferences_.selectedDeviceID.signalChanged.connect([this](const std::string&) { refreshDevices(); }));
  connections_.emplace_back(presenter_.signalExportErrorChanged.connect([this] {
    exportError_->set_text(presenter_.exportErrorText());
    exportError_->set_visible(!presenter_.exportErrorText().empty());
  }));
}

// The timer's lambda holds a bare pointer to the pane and would go on firing after the pane is
// gone.
CameraSettingsPane::~CameraSettingsPane() { sampling_.disconnect(); }

void CameraSettingsPane::buildCaptureSection(AdwPreferencesPage* page) {
  AdwPreferencesGroup* group = rows::group(page, L10n::t("settings.camera.section_capture"), L10n::t("settings.camera.footer"));
  // Starts with no items and no selection; refreshDevices() fills it below. Picking the device
  // already shown is ignored, since chooseDevice() would throw away its intrinsics and select it
  // again for no change.
  deviceRow_ = rows::comboRow(group, L10n::t("settings.camera.device"), {}, GTK_INVALID_LIST_POSITION, [this](unsigned index) {
    if (index < deviceRows_.size() && deviceRows_[index].id != presenter_.shownDeviceID()) {
      presenter_.chooseDevice(deviceRows_[index].id);
    }
  });
  // The chosen device under the row's title, where its whole name (and kind) fits; beside the title
  // it was cut short ("Sample clip (Video fil…").
  adw_combo_row_set_use_subtitle(deviceRow_, TRUE);
  // resolutionRow_ does not exist yet, so this call updates the devices but not the resolution
  // note. That is why the note is refreshed separately once its row is built.
  refreshDevices();

  std::vector<std::string> presets;
  // The stored raw values double as the visible names, so they are not translated.
  for (CaptureResolutionPreset preset : allCases<CaptureResolutionPreset>()) presets.emplace_back(rawValue(preset));
  // As the starting position is the enum's number, the presets must be numbered from 0 in allCases
  // order.
  resolutionRow_ = rows::comboRow(group, L10n::t("settings.camera.resolution"), presets,
                                  static_cast<unsigned>(presenter_.shownResolution()), [this](unsigned index) {
                                    const auto all = allCases<CaptureResolutionPreset>();
                                    if (index < all.size()) presenter_.chooseResolution(all[index]);
                                  });
  // Keeps the picker right when the preference is written from somewhere other than this row.
  rows::followSetting(resolutionRow_, preferences_.resolutionPresetRaw,
                      [this] { return static_cast<unsigned>(presenter_.shownResolution()); }, connections_);
  refreshResolutionNote();

  AdwActionRow* active = rows::row(group, L10n::t("settings.camera.active_resolution"));
  activeResolution_ = rows::caption(presenter_.activeResolutionText());
  activeResolution_->remove_css_class("caption");
  rows::addSuffix(active, *activeResolution_);

  rows::switchRow(group, L10n::t("settings.camera.mirror_override"), {}, preferences_.mirrorOverrideEnabled, connections_);
  Gtk::Switch* mirror = rows::switchRow(group, L10n::t("settings.camera.mirror"), L10n::t("settings.camera.mirror_hint"),
                                        preferences_.mirrorPreview, connections_);
  gtk_accessible_update_property(GTK_ACCESSIBLE(mirror->gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                 L10n::t("settings.camera.mirror_hint").c_str(), -1);
  // Hidden while the override is off; its stored value waits for the override to come back.
  mirrorRow_ = rows::rowOf(*mirror);
  gtk_widget_set_visible(mirrorRow_, preferences_.mirrorOverrideEnabled.get());
  connections_.emplace_back(preferences_.mirrorOverrideEnabled.signalChanged.connect(
      [this](bool on) { gtk_widget_set_visible(mirrorRow_, on); }));

  Gtk::Button* reestimate = rows::buttonRow(group, L10n::t("settings.camera.reestimate"),
                                            L10n::t("settings.camera.reestimate_help"), "view-refresh-symbolic",
                                            [this] { presenter_.requestIntrinsicsReestimate(); });
  // The answer shows under the button: the main window's banner may lie behind this window.
  auto* reestimateRow = ADW_ACTION_ROW(rows::rowOf(*reestimate));
  // The subtitle at first holds the help text; the first press replaces it with the tracker's
  // answer.
  connections_.emplace_back(presenter_.signalReestimateNoteChanged.connect([this, reestimateRow] {
    adw_action_row_set_subtitle(reestimateRow, presenter_.reestimateNote().c_str());
  }));
}

void CameraSettingsPane::buildIntrinsicsSection(AdwPreferencesPage* page) {
  AdwPreferencesGroup* group = rows::group(page, {});
  GtkWidget* expander = adw_expander_row_new();
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(expander), L10n::t("settings.camera.advanced_intrinsics").c_str());
  adw_expander_row_set_icon_name(ADW_EXPANDER_ROW(expander), "camera-photo-symbolic");
  adw_preferences_group_add(group, expander);

  // Two parallel tables: a null label means the title is taken from literal as it stands. Index 2
  // has no key, so its title is "fx". The order is that of CameraPanePresenter::intrinsicsRows(),
  // which refreshLiveIntrinsics() relies on.
  const char* labels[] = {"settings.camera.fov_y", "settings.camera.fov_x", nullptr, nullptr, nullptr, nullptr,
                          "settings.camera.intrinsics_source", "settings.camera.distortion"};
  const char* literal[] = {"", "", "fx", "fy", "cx", "cy", "", ""};
  for (size_t i = 0; i < std::size(labels); ++i) {
    auto* row = ADW_ACTION_ROW(adw_action_row_new());
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), labels[i] ? L10n::t(labels[i]).c_str() : literal[i]);
    auto* value = Gtk::make_managed<Gtk::Label>();
    value->add_css_class("numeric");
    value->set_selectable(i < 7);  // the values can be copied; the distortion line is an explanation
    if (i == 7) value->add_css_class("dim-label");
    rows::addSuffix(row, *value);
    adw_expander_row_add_row(ADW_EXPANDER_ROW(expander), GTK_WIDGET(row));
    intrinsicsRows_.emplace_back(row, value);
  }
  // Takes the place of the value rows while the snapshot has no intrinsics;
  // refreshLiveIntrinsics() shows either this row or those.
  pendingRow_ = ADW_ACTION_ROW(adw_action_row_new());
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(pendingRow_), L10n::t("settings.camera.intrinsics_pending").c_str());
  gtk_widget_add_css_class(GTK_WIDGET(pendingRow_), "dim-label");
  adw_expander_row_add_row(ADW_EXPANDER_ROW(expander), GTK_WIDGET(pendingRow_));

  auto* exportRow = ADW_ACTION_ROW(adw_action_row_new());
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(exportRow), "");
  exportButton_ = Gtk::make_managed<Gtk::Button>();
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("document-save-symbolic");
  content->append(*icon);
  content->append(*Gtk::make_managed<Gtk::Label>(L10n::t("settings.camera.export_json")));
  exportButton_->set_child(*content);
  gtkstyle::setTooltip(*exportButton_, L10n::t("settings.camera.export_json_help"));
  exportButton_->signal_clicked().connect([this] { exportIntrinsics(); });
  exportError_ = rows::caption("", true);
  exportError_->set_visible(false);
  exportError_->set_hexpand(true);
  adw_action_row_add_prefix(exportRow, GTK_WIDGET(exportError_->gobj()));
  rows::addSuffix(exportRow, *exportButton_);
  adw_expander_row_add_row(ADW_EXPANDER_ROW(expander), GTK_WIDGET(exportRow));

  // The unary plus turns the lambda into a plain function pointer, as a C signal needs. It can
  // therefore capture nothing, and the pane travels as the user data instead.
  g_signal_connect(expander, "notify::expanded", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer self) {
                     static_cast<CameraSettingsPane*>(self)->setExpanded(adw_expander_row_get_expanded(ADW_EXPANDER_ROW(object)));
                   }),
                   this);
  // Comes last because it uses pendingRow_ and exportButton_ as well as the value rows, and it
  // sets which of them show before the section is first opened.
  refreshLiveIntrinsics();
}

void CameraSettingsPane::refreshDevices() {
  // Replaced before the combo's items, so that an index reported while they are being swapped is
  // looked up in the new list.
  deviceRows_ = presenter_.deviceRows();
  std::vector<std::string> texts;
  unsigned selected = GTK_INVALID_LIST_POSITION;  // a stored id no camera has selects no row
  const std::string shown = presenter_.shownDeviceID();
  for (size_t i = 0; i < deviceRows_.size(); ++i) {
    texts.push_back(deviceRows_[i].text);
    if (deviceRows_[i].id == shown) selected = static_cast<unsigned>(i);
  }
  rows::replaceComboItems(deviceRow_, texts, selected);
  // A different device may be in use now, and the sample clip locks the resolution picker.
  refreshResolutionNote();
}

void CameraSettingsPane::refreshResolutionNote() {
  // The first refreshDevices() runs before the resolution row has been created.
  if (!resolutionRow_) return;
  const std::string note = presenter_.fixedResolutionNote();
  // With the sample clip in use the note is not empty, so the picker is greyed out and explains
  // itself; for other devices the empty note enables it and clears the subtitle.
  gtk_widget_set_sensitive(GTK_WIDGET(resolutionRow_), note.empty());
  adw_action_row_set_subtitle(ADW_ACTION_ROW(resolutionRow_), note.c_str());
}

// Sampling runs only while the section is open; it copies one snapshot per tick.
void CameraSettingsPane::setExpanded(bool expanded) {
  // Stopping first covers closing the section and also means that opening it twice can't leave two
  // timers running.
  sampling_.disconnect();
  if (!expanded) return;
  // Fills the rows at once; the first tick would come 250 ms later.
  refreshLiveIntrinsics();
  sampling_ = Glib::signal_timeout().connect(
      [this] {
        refreshLiveIntrinsics();
        // Returning true keeps the timer going until sampling_ is disconnected.
        return true;
      },
      250);
}

void CameraSettingsPane::refreshLiveIntrinsics() {
  const TrackingSnapshot snapshot = meterStore_.latest();
  const auto values = CameraPanePresenter::intrinsicsRows(snapshot);
  // Values come as a full set or not at all. When there are none, the rows are hidden with their
  // old text, which is overwritten before they show again.
  for (size_t i = 0; i < intrinsicsRows_.size(); ++i) {
    gtk_widget_set_visible(GTK_WIDGET(intrinsicsRows_[i].first), !values.empty());
    if (i < values.size()) intrinsicsRows_[i].second->set_text(values[i].value);
  }
  gtk_widget_set_visible(GTK_WIDGET(pendingRow_), values.empty());
  // Follows the last snapshot copied here, which can lag behind the tracker, so beginExport()
  // still makes its own check.
  exportButton_->set_sensitive(!values.empty());
}

void CameraSettingsPane::exportIntrinsics() {
  auto prepared = presenter_.beginExport();
  if (!prepared) return;  // the presenter has put the reason on the pane
  CameraPanePresenter::ExportFile file = prepared.value();
  // Held in a member because GTK does not keep a native chooser alive by itself; a local reference
  // would end with this method, before the user answers.
  savePanel_ = Gtk::FileChooserNative::create(L10n::t("settings.camera.export_json"), Gtk::FileChooser::Action::SAVE);
  auto filter = Gtk::FileFilter::create();
  filter->add_mime_type("application/json");
  filter->set_name("JSON");
  savePanel_->add_filter(filter);
  savePanel_->set_current_name(file.proposedName);
  // The file is captured by value, so what gets written is what was encoded at the press, even if
  // the intrinsics change while the dialog is open.
  savePanel_->signal_response().connect([this, file](int response) {
    if (response == static_cast<int>(Gtk::ResponseType::ACCEPT)) {
      // An accepted dialog may still return no file, in which case nothing is written.
      if (auto chosen = savePanel_->get_file()) {
        (void)presenter_.finishExport(file, chosen->get_path());  // a failure is shown on the pane
      }
    }
    // Reached on cancel too, so the dialog is released whatever the answer.
    savePanel_.reset();
  });
  savePanel_->show();
}

}  // namespace kanvel

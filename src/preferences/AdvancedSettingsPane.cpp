/*
 * Builds the advanced tab as one preferences page and keeps its changing texts current. Pickers
 * and action buttons hand the user's choice to the presenter, while switches are bound straight to
 * their preference. The read-out rows start blank and are filled by refresh(), which runs at the
 * end of construction and again whenever the presenter emits signalReadoutsChanged. The About
 * sheet is owned by the pane from showAbout() until it has been hidden.
 */
#include "preferences/AdvancedSettingsPane.h"
#include "platform/gtkstyle/PathText.h"

#include "preferences/AboutView.h"
#include "preferences/PreferenceRows.h"
#include "settings/L10n.h"

namespace kanvel {

namespace rows = preference_rows;

namespace {

// The title stays empty and the label goes in as an expanding prefix, so the text gets the row's
// width to itself. The caller keeps just the label; refresh() gets back to the row through rowOf()
// to show or hide it.
Gtk::Label* readoutRow(AdwPreferencesGroup* group, bool danger) {
  auto* row = ADW_ACTION_ROW(adw_action_row_new());
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), "");
  Gtk::Label* label = rows::caption("", danger);
  label->set_hexpand(true);
  adw_action_row_add_prefix(row, GTK_WIDGET(label->gobj()));
  adw_preferences_group_add(group, GTK_WIDGET(row));
  return label;
}

}  // namespace

// connections_ is the last member, so it is destroyed first, ahead of the presenter whose signal
// it listens to. Keep it last when adding members.
AdvancedSettingsPane::AdvancedSettingsPane(AppPreferences& preferences, AppUpdaterController& updater,
                                           std::function<void(Gtk::Window&)> showLicenses)
    : Gtk::Box(Gtk::Orientation::VERTICAL), preferences_(preferences), presenter_(preferences, updater),
      showLicenses_(std::move(showLicenses)) {
  AdwPreferencesPage* page = rows::page(*this);

  AdwPreferencesGroup* language = rows::group(page, L10n::t("settings.language.section"), L10n::t("settings.language.footer"));
  std::vector<std::string> languages;
  for (AppLanguage item : allCases<AppLanguage>()) languages.push_back(displayName(item));
  // The enum's number is used directly as the list position, so the enumerators must count up from
  // 0 in the order allCases gives them; otherwise the wrong language appears selected.
  rows::comboRow(language, L10n::t("settings.language"), languages, static_cast<unsigned>(presenter_.shownLanguage()),
                 [this](unsigned index) {
                   const auto all = allCases<AppLanguage>();
                   // A combo row with nothing selected reports GTK_INVALID_LIST_POSITION, the
                   // largest unsigned value, which fails this test and stores nothing.
                   if (index < all.size()) presenter_.pickLanguage(all[index]);
                 });

  AdwPreferencesGroup* updates = rows::group(page, L10n::t("settings.updates.section"), L10n::t("settings.updates.footer"));
  rows::switchRow(updates, L10n::t("settings.updates.automatic_checks"), L10n::t("settings.updates.automatic_checks_help"),
                  preferences.updatesAutomaticChecks, connections_);
  Gtk::Button* check = rows::buttonRow(updates, L10n::t("menu.check_for_updates"), {}, "view-refresh-symbolic",
                                       [this] { presenter_.checkNow(); });
  adw_action_row_set_subtitle(ADW_ACTION_ROW(rows::rowOf(*check)), L10n::t("updates.skip_later.help").c_str());
  updateError_ = readoutRow(updates, true);

  AdwPreferencesGroup* view = rows::group(page, L10n::t("menu.view"));
  std::vector<std::string> modes;
  for (VisualizationMode mode : allCases<VisualizationMode>()) modes.push_back(L10n::t(AdvancedPanePresenter::visualizationLabelKey(mode)));
  AdwComboRow* visualization = rows::comboRow(
      view, L10n::t("settings.advanced.viz_mode"), modes, static_cast<unsigned>(presenter_.shownVisualization()),
      [this](unsigned index) {
        const auto all = allCases<VisualizationMode>();
        if (index < all.size()) presenter_.pickVisualization(all[index]);
      });
  // The View menu and a change of use mode write it too, while the pane is open.
  rows::followSetting(visualization, preferences.visualizationModeRaw,
                      [this] { return static_cast<unsigned>(presenter_.shownVisualization()); }, connections_);
  // A line of its own: as the row's subtitle it squeezed the picked value to "Avatar…".
  visualizationNote_ = readoutRow(view, false);
  rows::switchRow(view, L10n::t("settings.advanced.debug_overlay"), L10n::t("settings.advanced.debug_overlay_help"),
                  preferences.showDebugOverlay, connections_);
  rows::switchRow(view, L10n::t("settings.advanced.blendshape_panel"), {}, preferences.showBlendshapePanel, connections_);
  rows::switchRow(view, L10n::t("settings.advanced.diagnostics"), L10n::t("settings.advanced.diagnostics_help"),
                  preferences.showDiagnostics, connections_);
  // Kept as a widget because no text decides whether it shows: refresh() asks showsDebugDump()
  // instead.
  dumpRow_ = rows::rowOf(*rows::buttonRow(view, L10n::t("debug.dump.export"), L10n::t("debug.dump.export_help"),
                                          "camera-photo-symbolic", [this] { presenter_.requestDebugDump(); }));
  dumpPath_ = readoutRow(view, false);
  // Lets the user copy the dump's path out of the window.
  dumpPath_->set_selectable(true);
  dumpError_ = readoutRow(view, true);

  AdwPreferencesGroup* about = rows::group(page, L10n::t("settings.advanced.section_about"), L10n::t("settings.advanced.footer"));
  rows::buttonRow(about, L10n::t("settings.advanced.about"), {}, "go-next-symbolic", [this] { showAbout(); });
  rows::buttonRow(about, L10n::t("licenses.button"), {}, "go-next-symbolic", [this] {
    if (showLicenses_ && window()) showLicenses_(*window());
  });

  connections_.emplace_back(presenter_.signalReadoutsChanged.connect([this] { refresh(); }));
  // Has to come after all the rows are built, since refresh() uses every read-out pointer without
  // checking for null.
  refresh();
}

// Defined here, where AboutView is a complete type: the header only declares it, and unique_ptr
// can't delete an incomplete type.
AdvancedSettingsPane::~AdvancedSettingsPane() = default;

// Null while the pane is not inside a window, so callers test the result before using it.
Gtk::Window* AdvancedSettingsPane::window() { return dynamic_cast<Gtk::Window*>(get_root()); }

void AdvancedSettingsPane::showAbout() {
  if (!window()) return;
  about_ = std::make_unique<AboutView>(*window(), showLicenses_);
  // Closing then hides the sheet instead of destroying it, which leaves about_ as its owner and
  // makes the hide signal the moment to let go.
  about_->set_hide_on_close(true);
  // Dropped on a later turn: the sheet is still inside its own hide handler here.
  about_->signal_hide().connect([this] { Glib::signal_idle().connect_once(sigc::mem_fun(*this, &AdvancedSettingsPane::dropAbout)); });
  about_->present();
}

// A named method rather than a lambda, because sigc::mem_fun tracks the pane: if the pane is
// destroyed before the idle turn comes, the pending call is dropped.
void AdvancedSettingsPane::dropAbout() { about_.reset(); }

void AdvancedSettingsPane::refresh() {
  // Empty text hides the whole row, not just the label, so no blank row is left. In Dudadu Zivode,
  // for example, visualizationNote() is empty and its row disappears.
  auto show = [](Gtk::Label* label, const std::string& text) {
    gtkstyle::showPathText(*label, text);  // a dump's folder, the web process's words
    gtk_widget_set_visible(rows::rowOf(*label), !text.empty());
  };
  show(updateError_, presenter_.updateErrorText());
  show(visualizationNote_, presenter_.visualizationNote());
  gtk_widget_set_visible(dumpRow_, presenter_.showsDebugDump());
  show(dumpPath_, presenter_.shownDumpPath());
  show(dumpError_, presenter_.shownDumpError());
}

}  // namespace kanvel

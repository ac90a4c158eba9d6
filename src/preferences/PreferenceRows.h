#pragma once

#include "settings/ScopedConnection.h"
#include "settings/StoredSetting.h"

#include <adwaita.h>
#include <functional>
#include <gtkmm.h>
#include <string>
#include <vector>

// Small builders over libadwaita's preference widgets (it has no C++ binding) for the settings panes.
// Texts are passed already localized.
namespace kanvel::preference_rows {

// A scrolling page; `holder` owns it as its only child.
AdwPreferencesPage* page(Gtk::Box& holder);
AdwPreferencesGroup* group(AdwPreferencesPage* page, const std::string& header, const std::string& footer = {});
AdwActionRow* row(AdwPreferencesGroup* group, const std::string& title, const std::string& help = {});
// A row with the warning icon before its title: why something cannot run.
AdwActionRow* warningRow(AdwPreferencesGroup* group, const std::string& title, const std::string& subtitle = {});
// Replaces a warning row's subtitle, wrapped as warningRow wraps it; each of `commands` in it stays
// on one line.
void setWarningSubtitle(AdwActionRow* row, const std::string& subtitle, const std::vector<std::string>& commands = {});
void addSuffix(AdwActionRow* row, Gtk::Widget& widget);

// A row that runs `clicked` from its icon button or from a click anywhere on the row.
Gtk::Button* buttonRow(AdwPreferencesGroup* group, const std::string& title, const std::string& help,
                       const std::string& iconName, std::function<void()> clicked);

// A switch that writes `setting` on a user's flip and follows the setting when someone else writes it.
Gtk::Switch* switchRow(AdwPreferencesGroup* group, const std::string& title, const std::string& help,
                       StoredSetting<bool>& setting, std::vector<ScopedConnection>& connections);

// A combo row over `items`; `picked` runs with the index the user chose.
AdwComboRow* comboRow(AdwPreferencesGroup* group, const std::string& title, const std::vector<std::string>& items,
                      unsigned selected, std::function<void(unsigned)> picked);
void replaceComboItems(AdwComboRow* row, const std::vector<std::string>& items, unsigned selected);
// Selects `shown()` whenever `setting` changes, whoever wrote it (a menu, the mode wizard), without
// passing the selection on as a user's pick.
void followSetting(AdwComboRow* row, StoredSetting<std::string>& setting, std::function<unsigned()> shown,
                   std::vector<ScopedConnection>& connections);

// A slider bound to `setting`; moving it writes continuously.
Gtk::Scale* sliderRow(AdwPreferencesGroup* group, const std::string& title, const std::string& help, double low,
                      double high, double step, StoredSetting<double>& setting, std::vector<ScopedConnection>& connections);

// A row whose value is a label at its end.
Gtk::Label* valueRow(AdwPreferencesGroup* group, const std::string& title, const std::string& help = {});

// A text-entry row; `edited` runs with the text after each user's edit, never for set_text calls
// made through `setEntryText`.
AdwEntryRow* entryRow(AdwPreferencesGroup* group, const std::string& title, const std::string& text,
                      std::function<void(const std::string&)> edited);
// `committed` runs with the text when the user commits an edit: Return, or focus leaving the row.
// Only once per edit: a row left without a change since the last commit, or whose text was
// replaced through `setEntryText`, commits nothing.
void onEntryCommit(AdwEntryRow* row, std::function<void(const std::string&)> committed);
// The user can make the row's text at most `maxCharacters` long: a key press or a paste that would
// go beyond is refused whole (with the error bell), never cut to fit. Text set through `setEntryText`
// is shown whole.
void limitEntryLength(AdwEntryRow* row, int maxCharacters);
// Whether the user edited the row since its last commit (or since `setEntryText` replaced the text).
bool hasUncommittedEdit(AdwEntryRow* row);
// Shows `text` unless the row shows it already (so the caret stays where the user left it); true
// when the text changed.
bool setEntryText(AdwEntryRow* row, const std::string& text);

// A centred row of buttons under the group's rows.
Gtk::Box* buttonStrip(AdwPreferencesGroup* group);
Gtk::Button* stripButton(Gtk::Box* strip, const std::string& title, const std::string& help,
                         std::function<void()> clicked);

// One of "success", "warning", "error" or "dim-label" on `label`, the others removed.
void setToneClass(Gtk::Widget& label, const std::string& cssClass);

// A caption-sized label; `danger` paints it in the error colour.
Gtk::Label* caption(const std::string& text, bool danger = false);
// A caption under the group's rows.
Gtk::Label* groupCaption(AdwPreferencesGroup* group, const std::string& text, bool danger = false);
// The preference row holding `widget`, for sensitivity and visibility changes.
GtkWidget* rowOf(Gtk::Widget& widget);

}  // namespace kanvel::preference_rows

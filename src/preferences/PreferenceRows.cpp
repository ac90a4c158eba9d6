/*
 * Builds libadwaita pages, groups and rows for settings panes and ties them to callbacks or stored
 * settings. The returned pointers are borrowed: a widget belongs to the parent it was added to,
 * and caption() leaves that adding to its caller. Two marks kept as object data on the rows carry
 * the shared state: "kanvel-updating" is set while code changes a combo or entry row, so that the
 * handlers can tell this from a user's action, and a second one records an edit not yet committed.
 * Rows bound to a setting work in both directions, widget to setting and back, and compare the
 * values before writing so that the echo stops.
 */
#include "preferences/PreferenceRows.h"
#include "platform/gtkstyle/PathText.h"
#include "platform/gtkstyle/Tooltip.h"

#include <cmath>

namespace kanvel::preference_rows {

AdwPreferencesPage* page(Gtk::Box& holder) {
  GtkWidget* created = adw_preferences_page_new();
  // A box gives its child no spare room unless the child asks for it; expanding lets the page fill
  // the holder and scroll inside it.
  gtk_widget_set_hexpand(created, TRUE);
  gtk_widget_set_vexpand(created, TRUE);
  gtk_box_append(holder.gobj(), created);
  return ADW_PREFERENCES_PAGE(created);
}

AdwPreferencesGroup* group(AdwPreferencesPage* page, const std::string& header, const std::string& footer) {
  auto* created = ADW_PREFERENCES_GROUP(adw_preferences_group_new());
  if (!header.empty()) adw_preferences_group_set_title(created, header.c_str());
  if (!footer.empty()) adw_preferences_group_set_description(created, footer.c_str());
  adw_preferences_page_add(page, created);
  return created;
}

AdwActionRow* row(AdwPreferencesGroup* group, const std::string& title, const std::string& help) {
  auto* created = ADW_ACTION_ROW(adw_action_row_new());
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(created), title.c_str());
  // Titles such as "Wrist position from" must not be read as markup.
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(created), FALSE);
  if (!help.empty()) gtkstyle::setTooltip(GTK_WIDGET(created), help);
  adw_preferences_group_add(group, GTK_WIDGET(created));
  return created;
}

namespace {

// libadwaita wraps a row's subtitle anywhere once a word does not fit, which cut folder names in
// the middle; this one wraps between words, a path only after its slashes, and sets the file
// names, variables and commands in a font that draws their underscores.
void wrapSubtitleAtWords(GtkWidget* widget, const std::string& subtitle, const std::vector<std::string>& commands) {
  // The label is found by the text it shows, as the row offers no access to it. This works because
  // row() turned markup off: with markup on, a subtitle holding "&amp;" would show "&" and no
  // longer match. The search does not stop at the first match, so a title with the same text as
  // the subtitle is restyled as well.
  if (GTK_IS_LABEL(widget) && subtitle == gtk_label_get_text(GTK_LABEL(widget))) {
    gtk_label_set_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD);
    gtkstyle::showPathText(GTK_LABEL(widget), subtitle, commands);
    return;
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
    wrapSubtitleAtWords(child, subtitle, commands);
  }
}

}  // namespace

void setWarningSubtitle(AdwActionRow* row, const std::string& subtitle, const std::vector<std::string>& commands) {
  // The subtitle has to be set first, since the search below looks for a label already showing it.
  // An empty subtitle is not searched for, because it would match any label without text in the
  // row.
  adw_action_row_set_subtitle(row, subtitle.c_str());
  if (!subtitle.empty()) wrapSubtitleAtWords(GTK_WIDGET(row), subtitle, commands);
}

AdwActionRow* warningRow(AdwPreferencesGroup* group, const std::string& title, const std::string& subtitle) {
  AdwActionRow* created = row(group, title);
  setWarningSubtitle(created, subtitle);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("dialog-warning-symbolic");
  icon->add_css_class("warning");
  // Keeps the icon at the top of the row when a long subtitle wraps and makes the row tall.
  icon->set_valign(Gtk::Align::START);
  adw_action_row_add_prefix(created, GTK_WIDGET(icon->gobj()));
  return created;
}

void addSuffix(AdwActionRow* row, Gtk::Widget& widget) {
  // Without this the control would be stretched to the full height of a row with several lines.
  widget.set_valign(Gtk::Align::CENTER);
  adw_action_row_add_suffix(row, widget.gobj());
}

Gtk::Button* buttonRow(AdwPreferencesGroup* group, const std::string& title, const std::string& help,
                       const std::string& iconName, std::function<void()> clicked) {
  AdwActionRow* created = row(group, title, help);
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_icon_name(iconName);
  button->add_css_class("flat");
  // The button shows an icon and no text, so the title stands in for a missing help text here and
  // also becomes the name that screen readers announce.
  gtkstyle::setTooltip(*button, help.empty() ? title : help);
  gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, title.c_str(), -1);
  button->signal_clicked().connect(std::move(clicked));
  addSuffix(created, *button);
  // A click on the row activates the button, so both ways go through the one clicked handler.
  adw_action_row_set_activatable_widget(created, GTK_WIDGET(button->gobj()));
  return button;
}

// The handler on the switch keeps a reference to `setting`, which must outlive the switch. The
// handler on the setting keeps a bare pointer to the switch, so its connection goes into the
// caller's `connections`, which must let go of it before the switch is destroyed.
Gtk::Switch* switchRow(AdwPreferencesGroup* group, const std::string& title, const std::string& help,
                       StoredSetting<bool>& setting, std::vector<ScopedConnection>& connections) {
  AdwActionRow* created = row(group, title, help);
  auto* toggle = Gtk::make_managed<Gtk::Switch>();
  toggle->set_active(setting.get());
  toggle->property_active().signal_changed().connect([toggle, &setting] {
    // On a user's flip the values differ and the setting is written; the change signal then finds
    // the switch already at that value and stops. A write from elsewhere moves the switch first,
    // and this comparison keeps it from being written again.
    if (setting.get() != toggle->get_active()) setting = toggle->get_active();
  });
  connections.emplace_back(setting.signalChanged.connect([toggle](bool value) {
    if (toggle->get_active() != value) toggle->set_active(value);
  }));
  addSuffix(created, *toggle);
  adw_action_row_set_activatable_widget(created, GTK_WIDGET(toggle->gobj()));
  return toggle;
}

namespace {

// The caller owns the returned model and must release it.
GListModel* stringModel(const std::vector<std::string>& items) {
  GtkStringList* list = gtk_string_list_new(nullptr);
  for (const std::string& item : items) gtk_string_list_append(list, item.c_str());
  return G_LIST_MODEL(list);
}

}  // namespace

AdwComboRow* comboRow(AdwPreferencesGroup* group, const std::string& title, const std::vector<std::string>& items,
                      unsigned selected, std::function<void(unsigned)> picked) {
  auto* created = ADW_COMBO_ROW(adw_combo_row_new());
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(created), title.c_str());
  replaceComboItems(created, items, selected);
  // A C signal handler cannot hold a std::function, so it lives on the heap as the handler's data;
  // the connection's destroy function deletes it when the handler goes away.
  auto* callback = new std::function<void(unsigned)>(std::move(picked));
  g_signal_connect_data(
      created, "notify::selected",
      G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
        // Replacing the items re-selects programmatically; only a user's pick is passed on.
        if (g_object_get_data(object, "kanvel-updating")) return;
        (*static_cast<std::function<void(unsigned)>*>(data))(adw_combo_row_get_selected(ADW_COMBO_ROW(object)));
      }),
      callback, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(unsigned)>*>(data); },
      GConnectFlags(0));
  adw_preferences_group_add(group, GTK_WIDGET(created));
  return created;
}

void replaceComboItems(AdwComboRow* row, const std::vector<std::string>& items, unsigned selected) {
  // The mark goes up before the model is replaced, because the new model can already change the
  // selection, and comes down after the wanted index is selected. A pick handler in between would
  // report an index the user did not choose. comboRow() also calls this before its handler is
  // connected.
  g_object_set_data(G_OBJECT(row), "kanvel-updating", GINT_TO_POINTER(1));
  GListModel* model = stringModel(items);
  adw_combo_row_set_model(row, model);
  // The row holds its own reference to the model, so the one from stringModel() is given back.
  g_object_unref(model);
  adw_combo_row_set_selected(row, selected);
  g_object_set_data(G_OBJECT(row), "kanvel-updating", nullptr);
}

void followSetting(AdwComboRow* row, StoredSetting<std::string>& setting, std::function<unsigned()> shown,
                   std::vector<ScopedConnection>& connections) {
  connections.emplace_back(setting.signalChanged.connect([row, shown = std::move(shown)](const std::string&) {
    // The index comes from `shown`, not from the signal's string, so the caller decides how stored
    // values map to items. After a user's pick that wrote the setting, the row normally shows this
    // index already and nothing happens.
    const unsigned selected = shown();
    if (adw_combo_row_get_selected(row) == selected) return;
    g_object_set_data(G_OBJECT(row), "kanvel-updating", GINT_TO_POINTER(1));
    adw_combo_row_set_selected(row, selected);
    g_object_set_data(G_OBJECT(row), "kanvel-updating", nullptr);
  }));
}

// `step` must be above zero, as it is the divisor for rounding. `setting` must outlive the slider,
// and `connections` must drop the handler before the slider is destroyed.
Gtk::Scale* sliderRow(AdwPreferencesGroup* group, const std::string& title, const std::string& help, double low,
                      double high, double step, StoredSetting<double>& setting, std::vector<ScopedConnection>& connections) {
  AdwActionRow* created = row(group, title, help);
  auto* scale = Gtk::make_managed<Gtk::Scale>(Gtk::Adjustment::create(setting.get(), low, high, step, step, 0));
  scale->set_draw_value(false);
  scale->set_size_request(220, -1);
  scale->get_adjustment()->signal_value_changed().connect([scale, &setting, step, low] {
    // Steps as the slider's own positions; a value between two steps is never written.
    const double stepped = low + std::round((scale->get_value() - low) / step) * step;
    // With low 0.5 and step 0.25, a drag to 0.93 gives round(1.72) = 2 steps, so 1.0 is written;
    // the handler below then moves the slider from 0.93 to 1.0, and the second pass finds no
    // difference. The tolerance of a thousandth of a step keeps floating-point rounding from
    // counting as a change.
    if (std::abs(stepped - setting.get()) > step / 1000) setting = stepped;
  });
  connections.emplace_back(setting.signalChanged.connect([scale, step](double value) {
    if (std::abs(scale->get_value() - value) > step / 1000) scale->set_value(value);
  }));
  addSuffix(created, *scale);
  return scale;
}

Gtk::Label* caption(const std::string& text, bool danger) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->add_css_class("caption");
  // Both classes are among those setToneClass() removes, so a caption can change its tone later.
  label->add_css_class(danger ? "error" : "dim-label");
  label->set_wrap(true);
  label->set_xalign(0);
  return label;
}

Gtk::Label* groupCaption(AdwPreferencesGroup* group, const std::string& text, bool danger) {
  Gtk::Label* label = caption(text, danger);
  label->set_margin_top(6);
  adw_preferences_group_add(group, GTK_WIDGET(label->gobj()));
  return label;
}

Gtk::Label* valueRow(AdwPreferencesGroup* group, const std::string& title, const std::string& help) {
  AdwActionRow* created = row(group, title, help);
  auto* value = Gtk::make_managed<Gtk::Label>();
  value->set_wrap(true);
  // The x alignment places the text block at the right edge; the justification does the same for
  // the lines inside it once the text wraps.
  value->set_xalign(1);
  value->set_justify(Gtk::Justification::RIGHT);
  // A wrapping label asks only for its longest word; this keeps status texts to a line or two.
  value->set_width_chars(24);
  value->set_max_width_chars(48);
  addSuffix(created, *value);
  return value;
}

namespace {

// Set by the user's edits, cleared by a commit and by text set through setEntryText.
constexpr const char* kUncommittedKey = "kanvel-uncommitted";

using EntryCommit = std::function<void(const std::string&)>;

// Both commit triggers end here, and the mark makes them count once: Return commits and clears it,
// so leaving the row afterwards does nothing. It is cleared before the callback runs, so that a
// callback which moves the focus cannot commit the same edit again. The callback receives its own
// copy of the text and may therefore replace the row's text.
void commitIfEdited(AdwEntryRow* row, const EntryCommit& committed) {
  if (g_object_get_data(G_OBJECT(row), kUncommittedKey) == nullptr) return;
  g_object_set_data(G_OBJECT(row), kUncommittedKey, nullptr);
  committed(gtk_editable_get_text(GTK_EDITABLE(row)));
}

}  // namespace

AdwEntryRow* entryRow(AdwPreferencesGroup* group, const std::string& title, const std::string& text,
                      std::function<void(const std::string&)> edited) {
  auto* created = ADW_ENTRY_ROW(adw_entry_row_new());
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(created), title.c_str());
  // Set before the handler is connected, so the initial text neither calls `edited` nor counts as
  // an uncommitted edit.
  gtk_editable_set_text(GTK_EDITABLE(created), text.c_str());
  auto* callback = new std::function<void(const std::string&)>(std::move(edited));
  g_signal_connect_data(
      created, "changed",
      G_CALLBACK(+[](GtkEditable* editable, gpointer data) {
        if (g_object_get_data(G_OBJECT(editable), "kanvel-updating")) return;
        // Marked before `edited` runs, so hasUncommittedEdit() is already true inside it, and a
        // setEntryText() call there that replaces the text leaves the mark cleared.
        g_object_set_data(G_OBJECT(editable), kUncommittedKey, GINT_TO_POINTER(1));
        (*static_cast<std::function<void(const std::string&)>*>(data))(gtk_editable_get_text(editable));
      }),
      callback, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(const std::string&)>*>(data); },
      GConnectFlags(0));
  adw_preferences_group_add(group, GTK_WIDGET(created));
  return created;
}

void onEntryCommit(AdwEntryRow* row, std::function<void(const std::string&)> committed) {
  // One allocation serves both handlers below. The "entry-activated" connection owns it and
  // deletes it; the focus handler only borrows it, and a second delete there would free it twice.
  auto* callback = new EntryCommit(std::move(committed));
  g_signal_connect_data(
      row, "entry-activated",
      G_CALLBACK(+[](AdwEntryRow* r, gpointer data) { commitIfEdited(r, *static_cast<EntryCommit*>(data)); }), callback,
      +[](gpointer data, GClosure*) { delete static_cast<EntryCommit*>(data); }, GConnectFlags(0));
  // The row's own text field holds the focus; the controller sees it leave the row as a whole.
  GtkEventController* focus = gtk_event_controller_focus_new();
  g_signal_connect(focus, "leave", G_CALLBACK(+[](GtkEventControllerFocus* controller, gpointer data) {
                     GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
                     commitIfEdited(ADW_ENTRY_ROW(widget), *static_cast<EntryCommit*>(data));
                   }),
                   callback);
  // The row takes over the controller, so it is not released here.
  gtk_widget_add_controller(GTK_WIDGET(row), focus);
}

void limitEntryLength(AdwEntryRow* row, int maxCharacters) {
  // The row's own text widget takes the insertion; stopping it there keeps the row's text as it was.
  GtkEditable* text = gtk_editable_get_delegate(GTK_EDITABLE(row));
  // The limit is stored on the inner text widget, while the handler gets the row as its data,
  // because setEntryText() puts its mark on the row.
  g_object_set_data(G_OBJECT(text), "kanvel-max-length", GINT_TO_POINTER(maxCharacters));
  g_signal_connect(text, "insert-text",
                   G_CALLBACK(+[](GtkEditable* editable, const char* inserted, int length, int*, gpointer row) {
                     if (g_object_get_data(G_OBJECT(row), "kanvel-updating")) return;
                     const long limit = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(editable), "kanvel-max-length"));
                     const long now = g_utf8_strlen(gtk_editable_get_text(editable), -1);
                     // Characters are counted, not bytes, so "ü" is one. With a limit of 5 and
                     // "3954" in the field, pasting "01" would make 6 and is refused, while typing
                     // "0" makes 5 and passes.
                     if (now + g_utf8_strlen(inserted, length) <= limit) return;
                     g_signal_stop_emission_by_name(editable, "insert-text");
                     gtk_widget_error_bell(GTK_WIDGET(editable));
                   }),
                   row);
}

bool hasUncommittedEdit(AdwEntryRow* row) { return g_object_get_data(G_OBJECT(row), kUncommittedKey) != nullptr; }

bool setEntryText(AdwEntryRow* row, const std::string& text) {
  // Equal text returns before the mark is touched, so a refresh that shows what the user has just
  // typed leaves that edit waiting for its commit.
  if (text == gtk_editable_get_text(GTK_EDITABLE(row))) return false;
  // The replaced text was the user's edit, so there is nothing left to commit. The updating mark
  // then covers the whole replacement, keeping the change handler from marking it as an edit and
  // the length limit from refusing it.
  g_object_set_data(G_OBJECT(row), kUncommittedKey, nullptr);
  g_object_set_data(G_OBJECT(row), "kanvel-updating", GINT_TO_POINTER(1));
  gtk_editable_set_text(GTK_EDITABLE(row), text.c_str());
  g_object_set_data(G_OBJECT(row), "kanvel-updating", nullptr);
  return true;
}

// The strip starts empty and is filled through stripButton(), in the order of the calls.
Gtk::Box* buttonStrip(AdwPreferencesGroup* group) {
  auto* strip = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  strip->set_halign(Gtk::Align::CENTER);
  strip->set_margin_top(8);
  adw_preferences_group_add(group, GTK_WIDGET(strip->gobj()));
  return strip;
}

Gtk::Button* stripButton(Gtk::Box* strip, const std::string& title, const std::string& help,
                         std::function<void()> clicked) {
  auto* button = Gtk::make_managed<Gtk::Button>(title);
  // The title is visible on the button, so unlike in buttonRow() it is not repeated as a tooltip.
  if (!help.empty()) gtkstyle::setTooltip(*button, help);
  button->signal_clicked().connect(std::move(clicked));
  strip->append(*button);
  return button;
}

// The class already wanted is left in place rather than removed and added again. A class outside
// the four would be added too, but a later call would not remove it.
void setToneClass(Gtk::Widget& label, const std::string& cssClass) {
  for (const char* tone : {"success", "warning", "error", "dim-label"}) {
    if (cssClass != tone) label.remove_css_class(tone);
  }
  label.add_css_class(cssClass);
}

// Searches upwards from the widget and gives null when no row holds it, as for a label from
// groupCaption() or a button in a strip, which sit in the group outside its rows.
GtkWidget* rowOf(Gtk::Widget& widget) { return gtk_widget_get_ancestor(widget.gobj(), ADW_TYPE_PREFERENCES_ROW); }

}  // namespace kanvel::preference_rows

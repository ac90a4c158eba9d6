/*
 * Supplies the building blocks that mapping panels and their rows are put together from: labels,
 * buttons, switches, the filter line, the list area, the expandable row editor and the range
 * clipboard. Widgets created here are managed and belong to the parent they are added to, while
 * those passed in by reference stay the caller's and are only set up and placed. bindFilter and
 * addSaveShortcut connect a panel's input to its model, and listShape condenses a list into a
 * value that can be compared with an earlier one.
 */
#include "editors/mapping/MappingWidgetParts.h"
#include "platform/gtkstyle/Tooltip.h"

#include "outputs/vts/MappingRangeClipboardGdk.h"
#include "platform/gtkstyle/WrapRow.h"
#include "settings/L10n.h"

#include <gtkmm/image.h>
#include <gtkmm/separator.h>
#include <gtkmm/shortcutcontroller.h>

namespace kanvel::MappingWidgetParts {

Gtk::Box* iconLabel(const std::string& iconName, const std::string& text, const char* cssClass) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name(iconName);
  icon->set_pixel_size(12);
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->add_css_class(cssClass);
  // A long text is cut with an ellipsis instead of forcing the panel wider.
  label->set_ellipsize(Pango::EllipsizeMode::END);
  box->append(*icon);
  // The label has to stay the last child, because labelledSwitch looks it up there.
  box->append(*label);
  return box;
}

Gtk::Button* textButton(const std::string& iconName, const std::string& text) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_child(*iconLabel(iconName, text, "kanvel-map-caption"));
  button->add_css_class("kanvel-map-small");
  return button;
}

Gtk::Button* iconButton(const std::string& iconName, const std::string& tooltip) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_icon_name(iconName);
  button->set_has_frame(false);
  gtkstyle::setTooltip(*button, tooltip);
  // An icon has no text for a screen reader, so the tooltip doubles as the accessible name. The -1
  // ends the variable argument list and must stay.
  gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, tooltip.c_str(), -1);
  return button;
}

Gtk::Box* labelledSwitch(Gtk::Switch& toggle, const std::string& iconName, const std::string& text,
                         const std::string& tooltip) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  Gtk::Box* label = iconLabel(iconName, text);
  // Undoes iconLabel's ellipsis, so the words beside a switch are shown in full.
  if (auto* words = dynamic_cast<Gtk::Label*>(label->get_last_child())) words->set_ellipsize(Pango::EllipsizeMode::NONE);
  box->append(*label);
  toggle.set_valign(Gtk::Align::CENTER);
  toggle.add_css_class("kanvel-map-mini-switch");
  gtkstyle::setTooltip(toggle, tooltip);
  box->append(toggle);
  // Set on the box as well as the switch, so that pointing at the words also brings it up.
  gtkstyle::setTooltip(*box, tooltip);
  return box;
}

Gtk::Widget* restrictSwitches(Gtk::Switch& input, Gtk::Switch& output) {
  auto* line = Gtk::make_managed<WrapRow>(12);
  line->append(*labelledSwitch(input, "changes-prevent-symbolic", L10n::t("vts.mapping.restrict_input"), "IN"));
  line->append(*labelledSwitch(output, "view-restore-symbolic", L10n::t("vts.mapping.restrict_output"), "OUT"));
  return line;
}

Gtk::Box* spacer(int minimum) {
  auto* box = Gtk::make_managed<Gtk::Box>();
  box->set_hexpand(true);
  // Keeps a gap of at least this width when the line is too tight to leave any spare room.
  box->set_size_request(minimum, -1);
  return box;
}

void setPanelMargins(Gtk::Widget& panel) {
  panel.set_margin_start(12);
  panel.set_margin_end(12);
  panel.set_margin_top(12);
  panel.set_margin_bottom(12);
}

// The order of the appends is the order on screen: error, separator, list. The error label is made
// selectable so that its text can be copied.
void appendErrorAndList(Gtk::Box& panel, Gtk::Label& error, Gtk::ScrolledWindow& scroller, Gtk::Widget& list) {
  error.add_css_class("kanvel-danger");
  error.add_css_class("kanvel-map-caption");
  error.set_selectable(true);
  error.set_wrap(true);
  error.set_xalign(0);
  panel.append(error);
  panel.append(*Gtk::make_managed<Gtk::Separator>());
  // Without horizontal scrolling the rows' minimum width counts towards the panel's, so wide
  // content in a row widens the whole panel.
  scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller.set_vexpand(true);
  scroller.set_child(list);
  panel.append(scroller);
}

Gtk::Box* filterLine(Gtk::Entry& filter, const std::string& placeholder) {
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* search = Gtk::make_managed<Gtk::Image>();
  search->set_from_icon_name("system-search-symbolic");
  search->add_css_class("dim-label");
  filter.set_placeholder_text(placeholder);
  filter.set_hexpand(true);
  line->append(*search);
  line->append(filter);
  return line;
}

// Ties the entry and the setting together in both directions. `changed` runs on each signal from
// the setting, whether typing or other code caused it.
void bindFilter(Gtk::Entry& filter, Observable<std::string>& setting, std::vector<ScopedConnection>& connections,
                std::function<void()> changed) {
  // Done before the handler below is connected, so filling in the stored text does not write it
  // back.
  filter.set_text(setting.get());
  // This handler lives as long as the entry and is not among the stored connections, so the
  // setting must outlive the entry.
  filter.signal_changed().connect([&filter, &setting] { setting = std::string(filter.get_text()); });
  // The handler holds the entry by address, so the connections must be dropped before the entry
  // goes. ExpressionMappingPanel declares connections_ after filter_, which destroys them in that
  // order.
  connections.emplace_back(setting.signalChanged.connect([&filter, changed = std::move(changed)](const std::string& text) {
    // Stops the echo. Typing "a" sets the setting, whose signal finds "a" already in the entry and
    // leaves it and the cursor alone; only a change from elsewhere replaces the text.
    if (filter.get_text().raw() != text) filter.set_text(text);
    changed();
  }));
}

void addSaveShortcut(Gtk::Widget& panel, std::function<void()> save) {
  auto shortcuts = Gtk::ShortcutController::create();
  // Managed scope hands the shortcut to the nearest ancestor that manages shortcuts, normally the
  // window, so it works without the focus being inside the panel.
  shortcuts->set_scope(Gtk::ShortcutScope::MANAGED);
  shortcuts->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("<Control>s"),
                                                Gtk::CallbackAction::create([save = std::move(save)](Gtk::Widget&, const Glib::VariantBase&) {
                                                  save();
                                                  // Reports the key as handled even if save() had
                                                  // nothing to do, so it does not travel on to another
                                                  // handler.
                                                  return true;
                                                })));
  panel.add_controller(shortcuts);
}

Gtk::Label* listNote(const std::string& text) {
  auto* note = Gtk::make_managed<Gtk::Label>(text);
  note->add_css_class("kanvel-map-caption");
  note->add_css_class("dim-label");
  note->set_xalign(0);
  return note;
}

// Records what decides which widgets the list needs: the state, the regions with their channel ids
// in order, and the open regions. Editing a channel's range gives an equal shape, while adding,
// removing or reordering channels or opening a region gives a different one.
ListShape listShape(int state, const std::vector<BlendshapeRegion::Group<MappingChannel>>& groups,
                    std::set<BlendshapeRegion> expanded) {
  ListShape shape;
  shape.state = state;
  for (const auto& group : groups) {
    std::vector<std::string> ids;
    for (const auto& c : group.channels) ids.push_back(c.id);
    shape.groups.emplace_back(group.region.rawValue(), std::move(ids));
  }
  shape.expanded = std::move(expanded);
  return shape;
}

Gtk::Box* rowHeaderLine() {
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  line->set_margin_start(8);
  line->set_margin_end(8);
  line->set_margin_top(7);
  line->set_margin_bottom(7);
  return line;
}

Gtk::Label* channelCaption(const std::string& id) {
  auto* label = Gtk::make_managed<Gtk::Label>(id);
  label->add_css_class("kanvel-map-caption");
  label->set_ellipsize(Pango::EllipsizeMode::END);
  return label;
}

// Adds the collapsible part below a row's header and returns its pieces for the caller to fill and
// open. The frame carries the style class and the outer margins; the inner box keeps the content
// clear of the frame's edge.
RowEditor appendRowEditor(Gtk::Box& row) {
  auto* frame = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  frame->add_css_class("kanvel-map-editor");
  frame->set_margin_start(8);
  frame->set_margin_end(8);
  frame->set_margin_bottom(8);
  auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  inner->set_margin_start(10);
  inner->set_margin_end(10);
  inner->set_margin_top(10);
  inner->set_margin_bottom(10);
  frame->append(*inner);
  auto* revealer = Gtk::make_managed<Gtk::Revealer>();
  revealer->set_transition_type(Gtk::RevealerTransitionType::SLIDE_DOWN);
  revealer->set_transition_duration(150);
  // A revealer starts closed, so the editor stays hidden until the caller reveals it.
  revealer->set_child(*frame);
  row.append(*revealer);
  // The order must match the fields of RowEditor.
  return {frame, inner, revealer};
}

void copyRange(Gtk::Widget& widget, const MappingChannel& channel) {
  vts::MappingRangeClipboardGdk::writeToPasteboard(widget.get_clipboard()->gobj(), vts::MappingRangeClipboard::fromChannel(channel));
}

// GDK reads the clipboard asynchronously, so `apply` may run after this has returned, and whatever
// it captures must still be valid then.
void pasteRange(Gtk::Widget& widget, std::function<void(const vts::MappingRangeClipboard&)> apply) {
  vts::MappingRangeClipboardGdk::readFromPasteboard(
      widget.get_clipboard()->gobj(), [apply = std::move(apply)](std::optional<vts::MappingRangeClipboard> record) {
        // If the clipboard yields no range record, nothing is applied and the channel keeps its
        // values.
        if (record) apply(*record);
      });
}

}  // namespace kanvel::MappingWidgetParts

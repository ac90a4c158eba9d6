/*
 * Builds the row of stage buttons from a list and hands presses to one callback. A call to show
 * with a different list drops the old buttons and builds the row afresh; an equal list leaves the
 * widgets alone. button() looks up the present widget for an action.
 */
#include "shell/StageToolbar.h"
#include "platform/gtkstyle/Tooltip.h"

#include "platform/gtkstyle/WrapRow.h"
#include "settings/L10n.h"
#include "shell/StageSymbols.h"

namespace kanvel {

StageToolbar::StageToolbar(std::function<void(StageToolbarAction)> onPress)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8), onPress_(std::move(onPress)) {
  add_css_class("kanvel-stage-toolbar");
  set_margin_start(10);
  set_margin_end(10);
  set_margin_top(8);
  set_margin_bottom(6);
  set_halign(Gtk::Align::FILL);
}

void StageToolbar::show(const std::vector<StageToolbarButton>& buttons) {
  if (buttons == shown_) return;
  shown_ = buttons;
  // The pointers go before the widgets they point to, so button() has no stale entry to give.
  buttons_.clear();
  while (Gtk::Widget* child = get_first_child()) remove(*child);
  auto* row = Gtk::make_managed<WrapRow>(8);  // the wrapping row the emotion editor's chips use too
  row->set_hexpand(true);
  append(*row);
  for (const StageToolbarButton& entry : buttons) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    content->append(symbolImage(desktopIconName(entry.symbol)));
    content->append(*Gtk::make_managed<Gtk::Label>(L10n::t(entry.textKey)));
    button->set_child(*content);
    gtkstyle::setTooltip(*button, L10n::t(entry.tooltipKey));
    button->add_css_class("kanvel-rose-glass");
    button->set_valign(Gtk::Align::CENTER);
    // The action is copied into the handler, since entry lives only as long as the caller's list.
    button->signal_clicked().connect([this, action = entry.action] {
      // The press may change what the row shows; the row is rebuilt later, not under this button.
      if (onPress_) onPress_(action);
    });
    row->append(*button);
    buttons_.emplace_back(entry.action, button);
  }
}

// The pointer holds until show is given a different list.
Gtk::Button* StageToolbar::button(StageToolbarAction action) {
  for (const auto& [a, b] : buttons_) {
    if (a == action) return b;
  }
  return nullptr;
}

}  // namespace kanvel

#pragma once

#include "editors/mapping/MappingGroupCard.h"
#include "outputs/vts/MappingRangeClipboard.h"
#include "pipeline/MappingChannel.h"
#include "settings/Observable.h"
#include "settings/ScopedConnection.h"
#include "tracking/records/BlendshapeRegion.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/switch.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Small pieces both mapping editors build their rows and toolbars from.
namespace kanvel::MappingWidgetParts {

// An icon and a text side by side.
Gtk::Box* iconLabel(const std::string& iconName, const std::string& text, const char* cssClass = "kanvel-map-caption2");

// A small button with an icon and a text.
Gtk::Button* textButton(const std::string& iconName, const std::string& text);

// A frameless icon button whose tooltip and accessible name are `tooltip`.
Gtk::Button* iconButton(const std::string& iconName, const std::string& tooltip);

// A switch with its label ("Restrict input" and a lock) in one box; the label is never shortened.
Gtk::Box* labelledSwitch(Gtk::Switch& toggle, const std::string& iconName, const std::string& text,
                         const std::string& tooltip);
// The input and output range switches on a line of their own, side by side where the editor is
// wide enough and one under the other where it is not, so that neither label nor the channel's name
// beside them has to be cut short.
Gtk::Widget* restrictSwitches(Gtk::Switch& input, Gtk::Switch& output);

// A flexible spacer of at least `minimum` points.
Gtk::Box* spacer(int minimum = 0);

// The panel's own 12-point margins.
void setPanelMargins(Gtk::Widget& panel);

// What both panels show under their toolbars: the selectable error line, a separator and the
// vertically scrolling channel list.
void appendErrorAndList(Gtk::Box& panel, Gtk::Label& error, Gtk::ScrolledWindow& scroller, Gtk::Widget& list);

// The search icon and the filter field that fills the rest of the line.
Gtk::Box* filterLine(Gtk::Entry& filter, const std::string& placeholder);

// Keeps the filter field and the session's filter text alike: the field starts from `setting`, a
// user's edit writes it, and a change made elsewhere is shown in the field before `changed` runs.
void bindFilter(Gtk::Entry& filter, Observable<std::string>& setting, std::vector<ScopedConnection>& connections,
                std::function<void()> changed);

// Ctrl+S anywhere in the panel saves, as the Save button does.
void addSaveShortcut(Gtk::Widget& panel, std::function<void()> save);

// A dimmed caption standing in the channel list when there is nothing to list.
Gtk::Label* listNote(const std::string& text);

// What a channel list shows, without the channels' values: while it stays the same the rows are
// updated in place instead of rebuilt, so that a field being edited keeps its focus.
struct ListShape {
  int state = 0;
  std::vector<std::pair<int, std::vector<std::string>>> groups;
  std::set<BlendshapeRegion> expanded;
  bool operator==(const ListShape&) const = default;
};

ListShape listShape(int state, const std::vector<BlendshapeRegion::Group<MappingChannel>>& groups,
                    std::set<BlendshapeRegion> expanded);

using ChannelGroups = std::vector<BlendshapeRegion::Group<MappingChannel>>;

// Hands every listed channel that has a row to `update`, with its row.
template <class Row, class Update>
void updateShownRows(const ChannelGroups& groups, const std::map<std::string, Row*>& rows, Update update) {
  for (const auto& group : groups) {
    for (const auto& c : group.channels) {
      if (auto found = rows.find(c.id); found != rows.end()) update(*found->second, c);
    }
  }
}

// Appends one card per group to `list`, opened or closed as `openRegions` says, its header running
// `toggleRegion`; an open card holds a row for each channel, made by `makeRow` and kept in `rows`.
template <class Row, class MakeRow>
void appendGroupCards(Gtk::Box& list, const ChannelGroups& groups, const std::set<BlendshapeRegion>& openRegions,
                      const std::function<void(BlendshapeRegion)>& toggleRegion,
                      const std::function<void(MappingGroupCard&)>& styleCard, MakeRow makeRow,
                      std::map<std::string, Row*>& rows) {
  for (const auto& group : groups) {
    const bool open = openRegions.count(group.region) > 0;
    auto* card = Gtk::make_managed<MappingGroupCard>(group.region, group.channels.size(), open,
                                                     [toggleRegion, region = group.region] { toggleRegion(region); });
    if (styleCard) styleCard(*card);
    if (open) {
      for (const auto& c : group.channels) {
        Row* row = makeRow(c);
        rows[c.id] = row;
        card->body().append(*row);
      }
    }
    list.append(*card);
  }
}

// The line at the top of a channel row, inside the header button.
Gtk::Box* rowHeaderLine();

// The channel's id as a row shows it.
Gtk::Label* channelCaption(const std::string& id);

// A row's editor: the framed box, the padded box the editor's lines go into, and the revealer
// (already appended to `row`) that slides it open.
struct RowEditor {
  Gtk::Box* frame;
  Gtk::Box* inner;
  Gtk::Revealer* revealer;
};
RowEditor appendRowEditor(Gtk::Box& row);

// Copies the channel's range to the widget's clipboard.
void copyRange(Gtk::Widget& widget, const MappingChannel& channel);

// Reads a range from the widget's clipboard; `apply` runs later on the main loop, only when the
// clipboard held one. `apply` must check itself that its row still exists.
void pasteRange(Gtk::Widget& widget, std::function<void(const vts::MappingRangeClipboard&)> apply);

}  // namespace kanvel::MappingWidgetParts

#pragma once

#include "editors/mapping/MappingLiveGraph.h"
#include "pipeline/MappingChannel.h"
#include "platform/dispatch/WeakFactory.h"
#include "tracking/records/TrackingSnapshot.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>
#include <gtkmm/switch.h>

#include <functional>
#include <memory>

namespace kanvel {

// One expression channel: a header with the id and the live read-out that opens the editor (input
// and output clamp switches, the live graph, invert, reset, copy and paste). Every edit hands a
// changed copy of the channel last shown to `write`. The row stays in place while its channel is
// republished, so a field being edited keeps its focus and text.
class ExpressionMappingChannelRow : public Gtk::Box {
 public:
  struct Actions {
    std::function<void(const std::string& id)> toggle;
    std::function<void(const MappingChannel&)> write;
  };

  ExpressionMappingChannelRow(const MappingChannel& channel, bool expanded, Actions actions);

  void update(const MappingChannel& channel, bool expanded);
  void showLive(const TrackingSnapshot& snapshot);

  // The editor's graph, once the row has been opened.
  MappingLiveGraph* graph() { return graph_; }

 private:
  void buildEditor();
  void showChannel();
  void copyRange();
  void pasteRange();

  MappingChannel channel_;
  bool expanded_;
  Actions actions_;
  bool updating_ = false;
  Gtk::Button header_;
  Gtk::Image chevron_;
  Gtk::Label meter_;
  Gtk::Box* editor_ = nullptr;
  Gtk::Revealer* revealer_ = nullptr;  // opens and closes the editor over 0.15 s
  Gtk::Switch* inSwitch_ = nullptr;
  Gtk::Switch* outSwitch_ = nullptr;
  Gtk::CheckButton* invert_ = nullptr;
  MappingLiveGraph* graph_ = nullptr;
  WeakFactory<ExpressionMappingChannelRow> weak_{this};
};

}  // namespace kanvel

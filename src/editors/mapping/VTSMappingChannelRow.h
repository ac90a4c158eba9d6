#pragma once

#include "editors/mapping/MappingLiveGraph.h"
#include "outputs/vts/VTSMappingProfile.h"
#include "pipeline/MappingChannel.h"
#include "platform/dispatch/WeakFactory.h"
#include "tracking/records/TrackingSnapshot.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>
#include <gtkmm/scale.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/switch.h>

#include <functional>
#include <string>
#include <vector>

namespace kanvel {

// One VTube Studio channel: a header with the input id, the bound parameter and the badges that
// opens the editor (clamp switches, the parameter picker, the live graph, smoothing, invert and the
// range actions). Every edit hands a changed copy of the channel last shown to `write`. The row stays
// in place while its channel is republished, so a field being edited keeps its focus and text.
class VTSMappingChannelRow : public Gtk::Box {
 public:
  struct Actions {
    std::function<void(const std::string& id)> toggle;
    std::function<void(const MappingChannel&)> write;
  };
  using Parameters = std::vector<vts::VTSLive2DParameter>;

  VTSMappingChannelRow(const MappingChannel& channel, bool expanded, const Parameters& parameters, Actions actions);

  void update(const MappingChannel& channel, bool expanded, const Parameters& parameters);
  void showLive(const TrackingSnapshot& snapshot, bool includeARKitCustom);

  MappingLiveGraph* graph() { return graph_; }

 private:
  void buildHeader();
  void buildEditor();
  void showChannel();
  void showParameters();
  void copyRange();
  void pasteRange();

  MappingChannel channel_;
  bool expanded_;
  Parameters parameters_;
  Actions actions_;
  bool updating_ = false;
  Gtk::Button header_;
  Gtk::Image chevron_;
  Gtk::Box badges_{Gtk::Orientation::HORIZONTAL, 4};
  Gtk::Box target_{Gtk::Orientation::HORIZONTAL, 4};
  Gtk::Box* editor_ = nullptr;
  Gtk::Revealer* revealer_ = nullptr;  // opens and closes the editor over 0.15 s
  Gtk::Switch* inSwitch_ = nullptr;
  Gtk::Switch* outSwitch_ = nullptr;
  Gtk::DropDown* picker_ = nullptr;
  Glib::RefPtr<Gtk::StringList> pickerItems_;
  std::vector<std::string> pickerNames_;
  Gtk::Scale* smoothing_ = nullptr;
  Gtk::Label* smoothingValue_ = nullptr;
  Gtk::CheckButton* invert_ = nullptr;
  MappingLiveGraph* graph_ = nullptr;
  WeakFactory<VTSMappingChannelRow> weak_{this};
};

}  // namespace kanvel

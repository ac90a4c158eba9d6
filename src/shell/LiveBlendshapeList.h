#pragma once

#include "pipeline/PanelLiveMeterStore.h"

#include <gtkmm.h>
#include <vector>

namespace kanvel {

// The side panel's live view of the tuned blendshapes, one meter per blendshape under its ARKit name,
// redrawn 15 times a second from the live-meter store. It holds the place of the mapping editors.
class LiveBlendshapeList : public Gtk::ScrolledWindow {
 public:
  explicit LiveBlendshapeList(PanelLiveMeterStore& meterStore);
  ~LiveBlendshapeList() override;

 private:
  struct Row {
    std::string name;
    Gtk::Label* value;
    Gtk::LevelBar* meter;
  };
  bool refresh();
  void rebuildRows(const std::vector<std::string>& names);

  PanelLiveMeterStore& meterStore_;
  Gtk::Box list_{Gtk::Orientation::VERTICAL, 2};
  std::vector<Row> rows_;
  sigc::connection timer_;
};

}  // namespace kanvel

#pragma once

#include "pipeline/PanelLiveMeterStore.h"
#include "platform/time/Clock.h"
#include "shell/TimelineTicker.h"

#include <gtkmm.h>
#include <memory>
#include <vector>

namespace kanvel {

// The side panel's live view of the tuned blendshapes, one meter per blendshape under its ARKit name,
// read from the live-meter store every 0.2 s on the common timeline, the period of the mapping
// editors' meters whose place it holds. A meter or text that did not change is not touched: each
// change re-lays out the whole list.
class LiveBlendshapeList : public Gtk::ScrolledWindow {
 public:
  // Without a clock the list reads the store only when refresh() is called.
  LiveBlendshapeList(PanelLiveMeterStore& meterStore, time::Clock* clock);
  ~LiveBlendshapeList() override;

  static constexpr double kPeriodSeconds = 0.2;

  // Reads the store; answers how many rows changed.
  size_t refresh();

  // The value text and meter level of each row, for tests.
  std::vector<std::pair<std::string, double>> shownRows() const;

 private:
  struct Row {
    std::string name;
    Gtk::Label* value;
    Gtk::LevelBar* meter;
    std::string text;
    double level = 0;
  };
  void rebuildRows(const std::vector<std::string>& names);

  PanelLiveMeterStore& meterStore_;
  Gtk::Box list_{Gtk::Orientation::VERTICAL, 2};
  std::vector<Row> rows_;
  std::unique_ptr<TimelineTicker> ticker_;
};

}  // namespace kanvel

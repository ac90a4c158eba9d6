#pragma once

#include "pipeline/PanelLiveMeterStore.h"
#include "shell/DiagnosticsSummary.h"
#include "shell/TimelineTicker.h"

#include <gtkmm.h>
#include <memory>
#include <optional>

namespace kanvel {

// The side panel's diagnostics read-out: five headline cells and the monospaced detail lines of the
// live-meter store's snapshot, rebuilt every 0.25 s on the common timeline; labels change only when
// the summary does.
class SidePanelDiagnosticsHost : public Gtk::Box {
 public:
  SidePanelDiagnosticsHost(PanelLiveMeterStore& store, time::Clock* clock);
  ~SidePanelDiagnosticsHost() override;

  static constexpr double kPeriodSeconds = 0.25;

  // Answers whether the shown summary changed.
  bool refresh();

 private:
  PanelLiveMeterStore& store_;
  std::optional<DiagnosticsSummary> shown_;
  Gtk::Box metrics_{Gtk::Orientation::HORIZONTAL, 12};
  std::vector<Gtk::Label*> metricValues_;
  Gtk::Box lines_{Gtk::Orientation::VERTICAL, 2};
  std::vector<Gtk::Label*> lineLabels_;
  std::unique_ptr<TimelineTicker> ticker_;
};

}  // namespace kanvel

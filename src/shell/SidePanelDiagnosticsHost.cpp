/*
 * Lays out the diagnostics cells once, from the metrics of an empty summary, and afterwards
 * changes only their text. Each refresh turns the store's latest snapshot into a summary, stops if
 * it equals the one shown, and otherwise writes the values and detail lines that differ. The
 * constructor does the first refresh itself; later ones come from the ticker or a direct call.
 */
#include "shell/SidePanelDiagnosticsHost.h"

namespace kanvel {

SidePanelDiagnosticsHost::SidePanelDiagnosticsHost(PanelLiveMeterStore& store, time::Clock* clock)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 6), store_(store) {
  set_margin_start(12);
  set_margin_end(12);
  set_margin_top(8);
  set_margin_bottom(8);
  add_css_class("kanvel-diagnostics");
  for (const DiagnosticsMetric& metric : diagnosticsMetrics(DiagnosticsSummary{})) {
    auto* cell = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
    auto* label = Gtk::make_managed<Gtk::Label>(metric.label);
    label->add_css_class("dim-label");
    label->set_xalign(0);
    auto* value = Gtk::make_managed<Gtk::Label>();
    value->add_css_class("kanvel-mono");
    value->set_xalign(0);
    cell->append(*label);
    cell->append(*value);
    metrics_.append(*cell);
    // Kept in the order of diagnosticsMetrics, because refresh() pairs values with cells by index.
    metricValues_.push_back(value);
  }
  metrics_.add_css_class("kanvel-caption");
  append(metrics_);
  lines_.add_css_class("kanvel-mono");
  lines_.add_css_class("dim-label");
  append(lines_);
  refresh();
  // Without a clock there is no ticker, and the read-out moves only when refresh() is called.
  if (clock) ticker_ = std::make_unique<TimelineTicker>(*clock, kPeriodSeconds, [this] { refresh(); });
}

SidePanelDiagnosticsHost::~SidePanelDiagnosticsHost() { ticker_.reset(); }

bool SidePanelDiagnosticsHost::refresh() {
  DiagnosticsSummary summary = DiagnosticsSummary::from(store_.latest());
  // An empty shown_ equals no summary, so the first call fills the labels.
  if (shown_ == summary) return false;
  const auto metrics = diagnosticsMetrics(summary);
  for (size_t i = 0; i < metrics.size() && i < metricValues_.size(); ++i) {
    if (metricValues_[i]->get_text() != Glib::ustring(metrics[i].value)) metricValues_[i]->set_text(metrics[i].value);
  }
  const auto lines = diagnosticsLines(summary);
  while (lineLabels_.size() < lines.size()) {
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_xalign(0);
    label->set_use_markup(false);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    lines_.append(*label);
    lineLabels_.push_back(label);
  }
  // Surplus labels are hidden, not removed: going from five lines to three hides the last two, and
  // a later fourth line uses its old label again.
  for (size_t i = 0; i < lineLabels_.size(); ++i) {
    const bool present = i < lines.size();
    lineLabels_[i]->set_visible(present);
    if (present && lineLabels_[i]->get_text() != Glib::ustring(lines[i])) lineLabels_[i]->set_text(lines[i]);
  }
  shown_ = std::move(summary);
  return true;
}

}  // namespace kanvel

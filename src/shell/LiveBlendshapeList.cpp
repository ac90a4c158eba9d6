#include "shell/LiveBlendshapeList.h"

#include "tracking/records/FaceKitBlendshapeUtil.h"

#include <charconv>

namespace kanvel {

LiveBlendshapeList::LiveBlendshapeList(PanelLiveMeterStore& meterStore, time::Clock* clock) : meterStore_(meterStore) {
  list_.set_margin(12);
  set_child(list_);
  set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  refresh();
  if (clock) ticker_ = std::make_unique<TimelineTicker>(*clock, kPeriodSeconds, [this] { refresh(); });
}

LiveBlendshapeList::~LiveBlendshapeList() { ticker_.reset(); }

void LiveBlendshapeList::rebuildRows(const std::vector<std::string>& names) {
  while (Gtk::Widget* child = list_.get_first_child()) list_.remove(*child);
  rows_.clear();
  for (const auto& name : names) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* label = Gtk::make_managed<Gtk::Label>(name);
    label->set_xalign(0);
    label->set_size_request(160, -1);
    auto* meter = Gtk::make_managed<Gtk::LevelBar>();
    meter->set_hexpand(true);
    meter->set_valign(Gtk::Align::CENTER);
    auto* value = Gtk::make_managed<Gtk::Label>("0.00");
    value->set_width_chars(5);
    row->append(*label);
    row->append(*meter);
    row->append(*value);
    list_.append(*row);
    rows_.push_back({name, value, meter, "0.00", 0});
  }
}

size_t LiveBlendshapeList::refresh() {
  const TrackingSnapshot snapshot = meterStore_.latest();
  std::vector<std::string> names;
  names.reserve(snapshot.blendshapes.size());
  for (const auto& shape : snapshot.blendshapes) names.push_back(FaceKitBlendshapeUtil::normalizeFaceKitName(shape.name));
  bool same = names.size() == rows_.size();
  for (size_t i = 0; same && i < names.size(); ++i) same = names[i] == rows_[i].name;
  if (!same) rebuildRows(names);
  size_t changed = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i];
    const double level = std::clamp(snapshot.blendshapes[i].value, 0.f, 1.f);
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(level), std::chars_format::fixed, 2);
    const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    const bool levelChanged = level != row.level, textChanged = text != row.text;
    if (levelChanged) {
      row.level = level;
      row.meter->set_value(level);
    }
    if (textChanged) {
      row.text.assign(text);
      row.value->set_text(row.text);
    }
    if (levelChanged || textChanged) ++changed;
  }
  return changed;
}

std::vector<std::pair<std::string, double>> LiveBlendshapeList::shownRows() const {
  std::vector<std::pair<std::string, double>> shown;
  for (const Row& row : rows_) shown.emplace_back(row.value->get_text(), row.meter->get_value());
  return shown;
}

}  // namespace kanvel

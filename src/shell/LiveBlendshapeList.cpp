#include "shell/LiveBlendshapeList.h"

#include "tracking/records/FaceKitBlendshapeUtil.h"

#include <charconv>

namespace kanvel {

LiveBlendshapeList::LiveBlendshapeList(PanelLiveMeterStore& meterStore) : meterStore_(meterStore) {
  list_.set_margin(12);
  set_child(list_);
  set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  timer_ = Glib::signal_timeout().connect([this] { return refresh(); }, 1000 / 15);
  refresh();
}

LiveBlendshapeList::~LiveBlendshapeList() { timer_.disconnect(); }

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
    rows_.push_back({name, value, meter});
  }
}

bool LiveBlendshapeList::refresh() {
  const TrackingSnapshot snapshot = meterStore_.latest();
  std::vector<std::string> names;
  names.reserve(snapshot.blendshapes.size());
  for (const auto& shape : snapshot.blendshapes) names.push_back(FaceKitBlendshapeUtil::normalizeFaceKitName(shape.name));
  bool same = names.size() == rows_.size();
  for (size_t i = 0; same && i < names.size(); ++i) same = names[i] == rows_[i].name;
  if (!same) rebuildRows(names);
  for (size_t i = 0; i < rows_.size(); ++i) {
    const float value = std::clamp(snapshot.blendshapes[i].value, 0.f, 1.f);
    rows_[i].meter->set_value(value);
    char text[16];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    rows_[i].value->set_text(std::string(text, result.ptr));
  }
  return true;
}

}  // namespace kanvel

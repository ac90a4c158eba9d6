#pragma once

#include "tracking/records/BlendshapeRegion.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>

namespace kanvel {

// One face region's card: a header button (icon, title, channel count, chevron) that opens and
// closes it, and the rows below it while open.
class MappingGroupCard : public Gtk::Box {
 public:
  MappingGroupCard(BlendshapeRegion region, size_t count, bool expanded, std::function<void()> onToggle);

  Gtk::Box& body() { return body_; }
  Gtk::Button& header() { return header_; }

 private:
  Gtk::Button header_;
  Gtk::Box body_{Gtk::Orientation::VERTICAL, 6};
};

}  // namespace kanvel

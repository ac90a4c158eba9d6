#pragma once

#include "shell/StatusColor.h"

#include <gtkmm.h>

namespace kanvel {

// A filled 8 × 8 circle in a status colour; redrawn only when the colour changes.
class StatusDot : public Gtk::DrawingArea {
 public:
  StatusDot();
  void setColor(StatusColor color);
  StatusColor color() const { return color_; }

  static Gdk::RGBA rgba(StatusColor color);

 private:
  StatusColor color_ = StatusColor::secondary;
};

}  // namespace kanvel

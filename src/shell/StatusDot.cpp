/*
 * Paints the dot in the colour that setColor last stored. The draw function installed by the
 * constructor reads that field at paint time through rgba, so a change needs only a queued redraw.
 */
#include "shell/StatusDot.h"

#include "shell/KanvelTheme.h"

#include <cmath>

namespace kanvel {

StatusDot::StatusDot() {
  set_content_width(8);
  set_content_height(8);
  set_valign(Gtk::Align::CENTER);
  set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    const Gdk::RGBA c = rgba(color_);
    cr->set_source_rgba(c.get_red(), c.get_green(), c.get_blue(), c.get_alpha());
    cr->arc(width / 2.0, height / 2.0, std::min(width, height) / 2.0, 0, 2 * M_PI);
    cr->fill();
  });
}

void StatusDot::setColor(StatusColor color) {
  if (color == color_) return;
  color_ = color;
  queue_draw();
}

// Gray and secondary are fixed here and do not follow the theme; secondary is translucent, with an
// alpha of 0.6.
Gdk::RGBA StatusDot::rgba(StatusColor color) {
  switch (color) {
    case StatusColor::success: return KanvelTheme::success();
    case StatusColor::warning: return KanvelTheme::warning();
    case StatusColor::danger: return KanvelTheme::danger();
    case StatusColor::accent: return KanvelTheme::accent();
    case StatusColor::gray: return Gdk::RGBA(0.56, 0.56, 0.58, 1.0);
    case StatusColor::secondary: return Gdk::RGBA(0.5, 0.5, 0.5, 0.6);
  }
  return Gdk::RGBA(0.5, 0.5, 0.5, 1.0);
}

}  // namespace kanvel

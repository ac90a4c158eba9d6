#pragma once

#include <gdkmm/rgba.h>
#include <gtkmm/widget.h>

// Style sheets installed on the display, and colours read from the theme for Cairo drawing.
namespace kanvel::gtkstyle {

// Adds `css` to the default display at application priority, unless `installed` says it is there
// already. Without a display (a test that builds models only) nothing is added and `installed`
// stays false, so that a later call, once there is a display, still installs it.
void installStyleSheet(bool& installed, const char* css);

// The theme's colour `name` as seen from `widget`, or `fallback` when the theme does not define it.
Gdk::RGBA namedColor(Gtk::Widget& widget, const char* name, const char* fallback);

}  // namespace kanvel::gtkstyle

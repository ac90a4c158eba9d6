#pragma once

#include <gdkmm/rgba.h>
#include <gtkmm/widget.h>

// The application's look on the display, and colours read from the theme for Cairo drawing.
namespace kanvel::gtkstyle {

// Where the application's style sheet (resources/style/kanvel.css, compiled in) is found.
inline constexpr const char* kApplicationStyleResource = "/com/tessaforge/kanvel/style/kanvel.css";
// Its dark style's colours, added over it while libadwaita's style is dark.
inline constexpr const char* kDarkStyleResource = "/com/tessaforge/kanvel/style/kanvel-dark.css";

// Adds libadwaita's style and then the application's sheet to the default display, once for the
// process, so that the first window already looks as every later one does; the dark sheet follows
// libadwaita's light or dark style from then on. False without a display
// (a test that builds models only): nothing is added then, and a later call, once there is a
// display, still installs both.
bool installApplicationStyle();

// The application's sheet as text, for checks that GTK reads all of it.
std::string applicationStyleSheet();

// The theme's colour `name` as seen from `widget`, or `fallback` when the theme does not define it.
Gdk::RGBA namedColor(Gtk::Widget& widget, const char* name, const char* fallback);

}  // namespace kanvel::gtkstyle

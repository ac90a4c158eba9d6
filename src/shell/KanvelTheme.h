#pragma once

#include <gdkmm/rgba.h>

namespace kanvel {

// The application's named status colours for drawing. The style sheet (resources/style/kanvel.css)
// carries the same colours, and the accent colour, to the widgets as CSS classes "kanvel-success",
// "kanvel-danger", "kanvel-warning".
struct KanvelTheme {
  static const Gdk::RGBA& success();
  static const Gdk::RGBA& danger();
  static const Gdk::RGBA& warning();
  static const Gdk::RGBA& stageBackdrop();
  static const Gdk::RGBA& accent();

  // Installs the application's style on the default display once: called at start-up, before the
  // first window, so that no window loads a style of its own later.
  static void install();
};

}  // namespace kanvel

#pragma once

#include <gdkmm/rgba.h>

namespace kanvel {

// The application's named status colours, and the style sheet that carries them (and the accent
// colour) to the widgets as CSS classes "kanvel-success", "kanvel-danger", "kanvel-warning".
struct KanvelTheme {
  static const Gdk::RGBA& success();
  static const Gdk::RGBA& danger();
  static const Gdk::RGBA& warning();
  static const Gdk::RGBA& stageBackdrop();
  static const Gdk::RGBA& accent();

  // Installs the style sheet on the default display once.
  static void install();
};

}  // namespace kanvel

#include "shell/KanvelTheme.h"

#include "platform/gtkstyle/StyleSheet.h"

namespace kanvel {
namespace {

Gdk::RGBA colour(const char* text) {
  Gdk::RGBA value;
  value.set(text);
  return value;
}

}  // namespace

const Gdk::RGBA& KanvelTheme::success() {
  static const Gdk::RGBA value = colour("#2FA84F");
  return value;
}
const Gdk::RGBA& KanvelTheme::danger() {
  static const Gdk::RGBA value = colour("#D64545");
  return value;
}
const Gdk::RGBA& KanvelTheme::warning() {
  static const Gdk::RGBA value = colour("#E0A020");
  return value;
}
const Gdk::RGBA& KanvelTheme::stageBackdrop() {
  static const Gdk::RGBA value = colour("#16161A");
  return value;
}
const Gdk::RGBA& KanvelTheme::accent() {
  static const Gdk::RGBA value = colour("#C2477A");
  return value;
}

void KanvelTheme::install() { gtkstyle::installApplicationStyle(); }

}  // namespace kanvel

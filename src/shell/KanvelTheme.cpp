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

void KanvelTheme::install() {
  static bool installed = false;
  gtkstyle::installStyleSheet(installed,
      "@define-color accent_color #C2477A;\n"
      "@define-color accent_bg_color #C2477A;\n"
      ".kanvel-success { color: #2FA84F; }\n"
      ".kanvel-danger { color: #D64545; }\n"
      ".kanvel-warning { color: #E0A020; }\n"
      ".kanvel-stage { background-color: #16161A; }\n"
      ".kanvel-banner-warning { background-color: alpha(#E0A020, 0.12); padding: 8px 14px; }\n"
      ".kanvel-banner-warning-strong { background-color: alpha(#E0A020, 0.15); padding: 8px 14px; }\n"
      ".kanvel-banner-danger { background-color: alpha(#D64545, 0.12); padding: 8px 14px; }\n"
      ".kanvel-license-text { font-family: monospace; font-size: smaller; }\n"
      ".kanvel-banner-accent { background-color: alpha(#C2477A, 0.12); padding: 6px 14px; }\n"
      ".kanvel-status-bar { padding: 10px 14px; }\n"
      ".kanvel-side-panel-title { font-weight: 600; }\n"
      ".kanvel-caption { font-size: smaller; }\n"
      ".kanvel-mono { font-family: monospace; font-size: smaller; }\n"
      ".kanvel-fps-value { font-family: monospace; font-weight: 600; font-size: smaller; }\n"
      ".kanvel-summary-text { font-weight: 500; }\n"
      ".kanvel-chip { border-radius: 999px; padding: 2px 10px; min-height: 0; }\n"
      ".kanvel-tint-accent { color: #C2477A; }\n"
      ".kanvel-tint-danger { color: #D64545; }\n"
      ".kanvel-side-panel { background-color: @window_bg_color; }\n"
      ".kanvel-hud-chip { border-radius: 999px; padding: 4px 8px; background-color: alpha(#202024, 0.55);"
      " border: 1px solid alpha(#C2477A, 0.45); color: white; }\n"
      ".kanvel-hud-name { font-weight: 600; font-size: smaller; }\n"
      ".kanvel-hud-percent { font-family: monospace; font-weight: 500; font-size: x-small; opacity: 0.75; }\n"
      ".kanvel-handle-title { font-size: 10px; font-weight: 500; opacity: 0.6; }\n");
}

}  // namespace kanvel

#include "editors/mapping/MappingEditorStyle.h"

#include "platform/gtkstyle/StyleSheet.h"

#include <gtkmm/stylecontext.h>

namespace kanvel::MappingEditorStyle {
namespace {

constexpr const char* kStyleSheet = R"css(
.kanvel-map-card { background-color: alpha(@theme_fg_color, 0.05); border-radius: 10px; }
.kanvel-map-card.kanvel-map-outlined { border: 1px solid alpha(@theme_fg_color, 0.08); }
.kanvel-map-row { background-color: alpha(@theme_base_color, 0.65); border-radius: 8px; }
.kanvel-map-editor { background-color: alpha(@theme_fg_color, 0.04); border-radius: 10px; }
.kanvel-map-banner { background-color: alpha(@theme_fg_color, 0.06); border-radius: 8px; }
.kanvel-map-header { padding: 0; min-height: 0; }
.kanvel-map-count { font-size: 8pt; font-feature-settings: "tnum"; background-color: alpha(@theme_fg_color, 0.08);
                    border-radius: 99px; padding: 1px 5px; }
.kanvel-map-unsaved { font-size: 8pt; font-weight: 600; border-radius: 99px; padding: 2px 6px;
                      background-color: alpha(#E0A020, 0.15); color: #E0A020; }
.kanvel-map-io { font-size: 7pt; font-weight: 700; color: white; background-color: @theme_selected_bg_color;
                 border-radius: 4px; padding: 3px 6px; }
.kanvel-map-caption { font-size: 9pt; }
.kanvel-map-caption2 { font-size: 8pt; }
.kanvel-mini-field { min-height: 18px; min-width: 0; padding: 0 3px; font-size: 8pt; font-feature-settings: "tnum"; }
.kanvel-axis-label { font-size: 7pt; font-feature-settings: "tnum"; padding: 1px 3px; border-radius: 3px;
                     background-color: alpha(@theme_bg_color, 0.9); color: alpha(@theme_fg_color, 0.6); }
.kanvel-map-graph-frame { background-color: alpha(@theme_fg_color, 0.03); border-radius: 8px; }
)css";

}  // namespace

void install() {
  static bool installed = false;
  gtkstyle::installStyleSheet(installed, kStyleSheet);
}

Gdk::RGBA foreground(Gtk::Widget& widget) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return widget.get_style_context()->get_color();
  G_GNUC_END_IGNORE_DEPRECATIONS
}

Gdk::RGBA accent(Gtk::Widget& widget) { return gtkstyle::namedColor(widget, "accent_bg_color", "#3584e4"); }

std::string regionIconName(BlendshapeRegion region) {
  switch (region) {
    case BlendshapeRegion::head: return "face-smile-symbolic";
    case BlendshapeRegion::eyes: return "view-reveal-symbolic";
    case BlendshapeRegion::brows: return "format-text-italic-symbolic";
    case BlendshapeRegion::jaw: return "audio-input-microphone-symbolic";
    case BlendshapeRegion::mouth: return "user-available-symbolic";
    case BlendshapeRegion::nose: return "weather-windy-symbolic";
    case BlendshapeRegion::cheeks: return "color-select-symbolic";
    case BlendshapeRegion::tongue: return "audio-volume-high-symbolic";
    case BlendshapeRegion::other: return "view-more-horizontal-symbolic";
  }
  return "view-more-horizontal-symbolic";
}

}  // namespace kanvel::MappingEditorStyle

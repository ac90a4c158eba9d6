/*
 * Gives the mapping editors their drawing colours, read from the widget's current style, and a
 * fixed icon name for each face region.
 */
#include "editors/mapping/MappingEditorStyle.h"

#include "platform/gtkstyle/StyleSheet.h"

#include <gtkmm/stylecontext.h>

namespace kanvel::MappingEditorStyle {
Gdk::RGBA foreground(Gtk::Widget& widget) {
  // GTK 4.10 deprecated the style context, so the warning is silenced around this one call.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return widget.get_style_context()->get_color();
  G_GNUC_END_IGNORE_DEPRECATIONS
}

Gdk::RGBA accent(Gtk::Widget& widget) { return gtkstyle::namedColor(widget, "accent_bg_color", "#3584e4"); }

std::string regionIconName(BlendshapeRegion region) {
  // There is no default label, so a compiler that checks enum switches can point out a region
  // added without an icon.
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
  // Reached only by a value outside the cases above, which gets the same icon as `other`.
  return "view-more-horizontal-symbolic";
}

}  // namespace kanvel::MappingEditorStyle

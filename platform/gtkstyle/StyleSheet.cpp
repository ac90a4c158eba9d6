#include "platform/gtkstyle/StyleSheet.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace kanvel::gtkstyle {

void installStyleSheet(bool& installed, const char* css) {
  if (installed) return;
  auto display = Gdk::Display::get_default();
  if (!display) return;
  installed = true;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css);
  Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

Gdk::RGBA namedColor(Gtk::Widget& widget, const char* name, const char* fallback) {
  Gdk::RGBA color;
  // Deprecated after GTK 4.8, which has no replacement yet.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (widget.get_style_context()->lookup_color(name, color)) return color;
  G_GNUC_END_IGNORE_DEPRECATIONS
  return Gdk::RGBA(fallback);
}

}  // namespace kanvel::gtkstyle

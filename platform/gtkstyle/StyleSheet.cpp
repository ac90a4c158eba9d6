/*
 * Loads the compiled-in style sheets, puts them on the default display and looks up colours for
 * drawing. Installation runs once: the application's sheet goes on first, then a callback adds or
 * removes the dark sheet as libadwaita's style changes. The providers and flags behind this are
 * function statics without locks, so it belongs on the GTK thread.
 */
#include "platform/gtkstyle/StyleSheet.h"

#include "platform/log/Log.h"

#include <adwaita.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <functional>

extern "C" void kanvel_style_register_resource(void);

namespace kanvel::gtkstyle {
namespace {

void registerResource() {
  // The static's initialiser runs on the first call only, so each function that reads a resource
  // can call this first.
  static const bool registered = [] {
    kanvel_style_register_resource();
    return true;
  }();
  (void)registered;
}

Glib::RefPtr<Gtk::CssProvider> providerFor(const char* resource) {
  auto provider = Gtk::CssProvider::create();
  // Connected before loading, because parsing errors are emitted during the load. Section lines
  // count from zero, so 1 is added to match an editor.
  provider->signal_parsing_error().connect([resource](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
    log::error("style", std::string(resource) + ":" + std::to_string(section->get_start_location().get_lines() + 1) + ": " + error.what());
  });
  provider->load_from_resource(resource);
  return provider;
}

// Above the application's sheet, so that its colour names win while it is on the display.
void followDarkStyle(const Glib::RefPtr<Gdk::Display>& display) {
  static Glib::RefPtr<Gtk::CssProvider> dark = providerFor(kDarkStyleResource);
  static bool added = false;
  auto apply = [display] {
    const bool wanted = adw_style_manager_get_dark(adw_style_manager_get_default());
    // A notification that changes nothing stops here, so the sheet is never added twice or removed
    // while absent.
    if (wanted == added) return;
    added = wanted;
    if (wanted) Gtk::StyleContext::add_provider_for_display(display, dark, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    else Gtk::StyleContext::remove_provider_for_display(display, dark);
  };
  // A plain C callback cannot capture, so it reaches the display and provider through this static,
  // which lives as long as the process.
  static std::function<void()> follow = apply;
  g_signal_connect(adw_style_manager_get_default(), "notify::dark",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) { follow(); }), nullptr);
  // The signal reports only later changes, so the current state is applied by hand.
  apply();
}

}  // namespace

bool installApplicationStyle() {
  static bool installed = false;
  if (installed) return true;
  auto display = Gdk::Display::get_default();
  if (!display) return false;
  // Set only once a display exists, so that a call without one can be repeated.
  installed = true;
  // libadwaita's sheet is otherwise loaded by its first widget (the settings window), which turned
  // every button already on screen bold and filled part-way through a session.
  adw_init();
  registerResource();
  Gtk::StyleContext::add_provider_for_display(display, providerFor(kApplicationStyleResource),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  followDarkStyle(display);
  return true;
}

std::string applicationStyleSheet() {
  registerResource();
  g_autoptr(GBytes) bytes = g_resources_lookup_data(kApplicationStyleResource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The size is passed along because the length comes from the resource, not from a terminating
  // zero.
  return std::string(data, size);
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

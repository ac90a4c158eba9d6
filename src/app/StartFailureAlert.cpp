#include "app/StartFailureAlert.h"

#include "kanvel/BuildInfo.h"
#include "platform/gtkstyle/PathText.h"
#include "platform/gtkstyle/StyleSheet.h"
#include "platform/log/Log.h"
#include "settings/L10n.h"

#include <csignal>
#include <functional>
#include <glib-unix.h>
#include <gtkmm.h>

namespace kanvel {

namespace {

// An alert of our own rather than a message dialog: GTK complains on standard error of a dialog
// without a parent window, and this one has none to have.
void buildAlert(Gtk::Window& alert, const std::string& title, const std::string& body, const std::function<void()>& close) {
  alert.set_title(build::kProductName);
  alert.set_resizable(false);
  alert.set_default_size(440, -1);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  column->set_margin(24);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("dialog-error-symbolic");
  icon->set_pixel_size(48);
  column->append(*icon);
  auto* heading = Gtk::make_managed<Gtk::Label>(title);
  heading->add_css_class("title-2");
  heading->set_wrap(true);
  column->append(*heading);
  auto* text = Gtk::make_managed<Gtk::Label>();
  gtkstyle::showPathText(*text, body);
  text->set_wrap(true);
  text->set_max_width_chars(50);
  text->set_selectable(true);  // the bus's words, to look up or to quote
  column->append(*text);
  auto* button = Gtk::make_managed<Gtk::Button>(L10n::t("alert.close"));
  button->add_css_class("suggested-action");
  button->set_halign(Gtk::Align::END);
  button->signal_clicked().connect(close);
  column->append(*button);
  alert.set_child(*column);
  alert.set_default_widget(*button);
  // Focus on the button, not the selectable text, which would show itself all selected.
  alert.set_focus(*button);
  auto escape = Gtk::EventControllerKey::create();
  escape->signal_key_pressed().connect(
      [close](guint key, guint, Gdk::ModifierType) {
        if (key != GDK_KEY_Escape) return false;
        close();
        return true;
      },
      false);
  alert.add_controller(escape);
  alert.signal_close_request().connect(
      [close] {
        close();
        return true;
      },
      false);
}

}  // namespace

bool StartFailureAlert::showAndWait(const std::string& title, const std::string& body) {
  if (!gtk_init_check()) return false;
  // The look of every other kanvel window.
  gtkstyle::installApplicationStyle();
  Glib::RefPtr<Glib::MainLoop> loop = Glib::MainLoop::create();
  Gtk::Window alert;
  buildAlert(alert, title, body, [&loop] { loop->quit(); });
  // A session that ends, or Ctrl+C in the terminal it was started from, closes it as the button does.
  auto quit = [](gpointer data) {
    static_cast<Glib::MainLoop*>(data)->quit();
    return gboolean(G_SOURCE_CONTINUE);
  };
  const guint term = g_unix_signal_add(SIGTERM, quit, loop.get());
  const guint interrupt = g_unix_signal_add(SIGINT, quit, loop.get());
  alert.present();
  log::info("App", "the reason the start ended is shown in a window");
  loop->run();
  g_source_remove(term);
  g_source_remove(interrupt);
  return true;
}

}  // namespace kanvel

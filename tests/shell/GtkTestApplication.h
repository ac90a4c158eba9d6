#pragma once

#include <gtkmm.h>

namespace kanvel::testing {

// One registered application for the whole test program: windows need one, and an identifier can
// be registered only once per process.
inline const Glib::RefPtr<Gtk::Application>& gtkTestApplication() {
  static const Glib::RefPtr<Gtk::Application> application = [] {
    auto created = Gtk::Application::create("com.tessaforge.kanvel.test.shell", Gio::Application::Flags::NON_UNIQUE);
    created->register_application();
    return created;
  }();
  return application;
}

}  // namespace kanvel::testing

#pragma once

#include <functional>
#include <gtkmm.h>

namespace kanvel {

// The About sheet: product name, what kanvel is, a caution, the notices link and Close (Return).
class AboutView : public Gtk::Window {
 public:
  // `showLicenses` opens the notices over the window it is given.
  AboutView(Gtk::Window& parent, std::function<void(Gtk::Window&)> showLicenses);

 private:
  std::function<void(Gtk::Window&)> showLicenses_;
};

}  // namespace kanvel

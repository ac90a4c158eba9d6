#pragma once

#include <functional>
#include <gtkmm.h>
#include <string>
#include <string_view>

namespace kanvel {

// The one About window, opened from the application menu and from the settings window's About
// button: the product's name and version, what it does in both use modes, a caution, the notices
// link and Close (Return).
class AboutView : public Gtk::Window {
 public:
  // `showLicenses` opens the notices over the window it is given.
  AboutView(Gtk::Window& parent, std::function<void(Gtk::Window&)> showLicenses);

  // "0.1.0 (1)": the version and, in parentheses, the build number.
  static std::string versionText(std::string_view version, std::string_view build);

 private:
  std::function<void(Gtk::Window&)> showLicenses_;
};

}  // namespace kanvel

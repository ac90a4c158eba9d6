#pragma once

#include <gtkmm/image.h>

#include <string>
#include <string_view>

namespace kanvel {

// The desktop icon that stands for one of the symbol names the stage's buttons are given.
std::string desktopIconName(std::string_view symbol);

// A managed image of a desktop icon by name (gtkmm's text constructor would read a file instead).
Gtk::Image& symbolImage(const std::string& iconName);

}  // namespace kanvel

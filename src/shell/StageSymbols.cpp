/*
 * Turns a symbol name into a desktop icon name by a fixed table, and an icon name into an image
 * widget; StageToolbar chains the two for each button.
 */
#include "shell/StageSymbols.h"

#include <utility>

namespace kanvel {

std::string desktopIconName(std::string_view symbol) {
  static const std::pair<std::string_view, const char*> kIcons[] = {
      {"camera.fill", "camera-web-symbolic"},
      {"rectangle.bottomhalf.inset.filled", "go-down-symbolic"},
      {"arrow.left.and.right.righttriangle.left.righttriangle.right", "object-flip-horizontal-symbolic"},
      {"viewfinder", "zoom-fit-best-symbolic"},
      {"folder", "folder-open-symbolic"},
      {"person.crop.square", "avatar-default-symbolic"},
      {"arrow.counterclockwise", "edit-undo-symbolic"},
      {"camera.viewfinder", "camera-photo-symbolic"},
      {"chevron.down", "pan-down-symbolic"},
      {"safari", "web-browser-symbolic"},
      {"hand.raised.fill", "input-touchpad-symbolic"},
      {"hand.raised.slash", "touch-disabled-symbolic"},
  };
  // The match is exact: "camera.fill" gives camera-web-symbolic, while "camera" alone falls
  // through to the missing-image icon.
  for (const auto& [name, icon] : kIcons) {
    if (name == symbol) return icon;
  }
  return "image-missing-symbolic";
}

}  // namespace kanvel

namespace kanvel {

// The image is managed, so the container it is put into owns it.
Gtk::Image& symbolImage(const std::string& iconName) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(iconName);
  return *image;
}

}  // namespace kanvel

#include "platform/desktop/OpenInDefaultApplication.h"

#include <gio/gio.h>

namespace kanvel::desktop {

std::optional<std::string> openURI(const std::string& uri) {
  g_autoptr(GError) error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
  return error != nullptr ? std::string(error->message) : std::string("no application opens ") + uri;
}

std::optional<std::string> revealFolder(const std::filesystem::path& folder) {
  g_autoptr(GError) error = nullptr;
  g_autofree char* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
  if (uri == nullptr) return error != nullptr ? std::string(error->message) : folder.string() + " is not a local path";
  return openURI(uri);
}

}  // namespace kanvel::desktop

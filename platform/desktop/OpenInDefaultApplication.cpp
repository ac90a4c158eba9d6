/*
 * Launches the desktop's default application for a URI, a path or a folder and turns GIO's error
 * into a returned value. openPath makes a file URI and hands it to openURI, while showFolder
 * launches by itself because it needs the error's code as well as its text.
 */
#include "platform/desktop/OpenInDefaultApplication.h"

#include <gio/gio.h>

#include <utility>

namespace kanvel::desktop {

std::optional<std::string> openURI(const std::string& uri) {
  g_autoptr(GError) error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
  return error != nullptr ? std::string(error->message) : std::string("no application opens ") + uri;
}

std::optional<std::string> openPath(const std::filesystem::path& path) {
  g_autoptr(GError) error = nullptr;
  g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  // GLib converts absolute paths only, so a relative one such as "docs/a.txt" ends here with its
  // message.
  if (uri == nullptr) return error != nullptr ? std::string(error->message) : path.string() + " is not a local path";
  return openURI(uri);
}

std::optional<OpenFailure> showFolder(const std::filesystem::path& folder) {
  g_autoptr(GError) error = nullptr;
  g_autofree char* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
  if (uri == nullptr) {
    return OpenFailure{false, error != nullptr ? std::string(error->message) : folder.string() + " is not a local path"};
  }
  // `error` is still null here, as GLib requires before it is passed again: a conversion that
  // fails returns above.
  if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return std::nullopt;
  if (error == nullptr) return OpenFailure{false, std::string("no application opens ") + uri};
  // GIO says "not supported" when no application is registered for folders at all.
  const bool none = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) ||
                    g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
  // Any other code, such as a failed start, leaves `noApplication` false.
  return OpenFailure{none, error->message};
}

std::optional<std::string> revealFolder(const std::filesystem::path& folder) {
  std::optional<OpenFailure> failed = showFolder(folder);
  if (!failed) return std::nullopt;
  return std::move(failed->message);
}

}  // namespace kanvel::desktop

#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Hands a link or a folder to the application the desktop chose for it. GIO reports a failure (no
// application for the type, one whose program is missing) as an error value, never an exception, so
// a button's handler can say it where the user looks instead of letting it escape.
namespace kanvel::desktop {

// Opens `uri` (https:, file:, …) with its default application. None when it started; else why not.
std::optional<std::string> openURI(const std::string& uri);

// Opens the local file or folder `path` with its default application. None when it started; else
// why not.
std::optional<std::string> openPath(const std::filesystem::path& path);

// Why a folder was not shown: the desktop has no application for folders at all, or the one it has
// did not start (its program gone, …). `message` is GIO's text, in the system's language.
struct OpenFailure {
  bool noApplication = false;
  std::string message;
  bool operator==(const OpenFailure&) const = default;
};

// Shows the local `folder` in the file manager. None when one started; else why not.
std::optional<OpenFailure> showFolder(const std::filesystem::path& folder);

// As showFolder, answering GIO's text alone.
std::optional<std::string> revealFolder(const std::filesystem::path& folder);

}  // namespace kanvel::desktop

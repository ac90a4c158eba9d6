#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// Resolving the page's relative paths so that they never leave their folder.
namespace kanvel::contained_path {

// The regular file that `relative` names inside `folder`, or none. The relative text is appended as
// text (an absolute or doubled-slash path cannot replace the folder), "." and ".." are resolved, and
// the result must lie inside the folder twice over: lexically, and again after symbolic links are
// followed, so a link pointing out of the folder is refused too. A NUL byte is refused outright.
// "Inside" means the folder's path followed by a separator: a sibling "WebVRMx" is not inside "WebVRM".
std::optional<std::filesystem::path> resolveInside(const std::filesystem::path& folder, std::string_view relative);

// Whether `path` lies strictly inside `folder` (both already normalised).
bool isInside(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace kanvel::contained_path

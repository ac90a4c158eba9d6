#include "platform/files/InstallLocation.h"

#include "kanvel/BuildPaths.h"
#include "platform/files/AppPaths.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace kanvel {

InstallLocation::InstallLocation(std::filesystem::path installPrefix, std::filesystem::path buildTree)
    : installPrefix_(std::move(installPrefix)), buildTree_(std::move(buildTree)) {}

InstallLocation InstallLocation::current() { return InstallLocation(build::kInstallPrefix, build::kBuildTree); }

bool InstallLocation::contains(const std::filesystem::path& executable) const {
  // Distribution packages install to /usr, vendors' bundles to /opt and Flatpak to /app.
  for (const char* systemFolder : {"/usr", "/opt", "/app"}) {
    if (isBelow(executable, systemFolder)) return true;
  }
  return isBelow(executable, installPrefix_) || isBelow(executable, buildTree_);
}

bool InstallLocation::containsRunningExecutable() const { return contains(files::executableDirectory()); }

bool InstallLocation::isBelow(const std::filesystem::path& path, const std::filesystem::path& root) {
  if (!path.is_absolute() || !root.is_absolute()) return false;
  const auto normalRoot = root.lexically_normal();
  const auto normalPath = path.lexically_normal();
  // A trailing separator leaves an empty last component; it must not count as a name to match.
  std::vector<std::filesystem::path> rootParts;
  for (const auto& part : normalRoot) {
    if (!part.empty()) rootParts.push_back(part);
  }
  std::vector<std::filesystem::path> pathParts(normalPath.begin(), normalPath.end());
  if (pathParts.size() <= rootParts.size()) return false;
  return std::equal(rootParts.begin(), rootParts.end(), pathParts.begin());
}

}  // namespace kanvel

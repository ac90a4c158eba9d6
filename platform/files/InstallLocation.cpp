#include "platform/files/InstallLocation.h"

#include "platform/files/AppPaths.h"

namespace kanvel {

bool InstallLocation::contains(const std::filesystem::path& executable) { return files::installPrefixOf(executable).has_value(); }

bool InstallLocation::containsRunningExecutable() { return contains(files::executablePath()); }

}  // namespace kanvel

#include "platform/cmio/CameraDevice.h"

#include "platform/files/AppPaths.h"

#include <unistd.h>

namespace kanvel::cmio {

std::filesystem::path runtimeFolder() {
  std::filesystem::path folder = files::runtimeDirectory();
  return folder.empty() ? std::filesystem::path("/tmp") / ("kanvel-" + std::to_string(::geteuid())) : folder;
}

bool ensureRuntimeFolder(const std::filesystem::path& folder) { return files::ensurePrivateDirectory(folder, files::OpenFolder::tighten); }

std::filesystem::path deviceSocketPath() { return runtimeFolder() / "camera.sock"; }

}  // namespace kanvel::cmio

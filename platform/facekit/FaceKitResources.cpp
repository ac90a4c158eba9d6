#include "platform/facekit/FaceKitResources.h"

#include <cstdlib>
#include <dlfcn.h>

#include "platform/files/AppPaths.h"

namespace kanvel::facekit {

std::filesystem::path ownLibraryDirectory() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&modelsDirectory), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  auto path = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path{} : path.parent_path();
}

std::filesystem::path modelsDirectory() {
  if (const char* value = std::getenv("KANVEL_RESOURCES_DIR"); value != nullptr && *value != '\0')
    return std::filesystem::path(value) / "models";
  std::error_code ec;
  if (const auto library = ownLibraryDirectory(); !library.empty()) {
    const auto installed = library.parent_path().parent_path() / "share" / "kanvel" / "models";
    if (std::filesystem::is_directory(installed, ec)) return installed;
  }
  return files::resourcesDirectory() / "models";
}

}  // namespace kanvel::facekit

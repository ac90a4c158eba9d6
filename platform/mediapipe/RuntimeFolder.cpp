#include "platform/mediapipe/RuntimeFolder.h"

#include <dlfcn.h>

#include "platform/files/AppPaths.h"
#include "platform/onnxruntime/OnnxRuntimeLibrary.h"

namespace kanvel::mediapipe {

namespace {

std::filesystem::path ownFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&runtimeFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  const auto path = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path{} : path.parent_path();
}

}  // namespace

std::filesystem::path runtimeFolder() {
  const auto own = ownFolder();
  std::error_code ec;
  if (!own.empty() && std::filesystem::exists(own / platform::onnxruntime::kRuntimeFileName, ec)) return own;
  return files::applicationLibraryDirectory();
}

}  // namespace kanvel::mediapipe

#include "platform/onnxruntime/OnnxRuntimeLibrary.h"

#include "platform/files/AppPaths.h"
#include "platform/files/TrustedLibrary.h"

#include <dlfcn.h>
#include <filesystem>
#include <onnxruntime_cxx_api.h>

namespace kanvel::platform::onnxruntime {
namespace {

using GetApiBase = const OrtApiBase* (*)();

RuntimeLoad refused(const std::filesystem::path& path, const std::string& why) { return {false, path.string() + ": " + why, {}}; }

}  // namespace

RuntimeLoad openRuntime(const std::filesystem::path& path) {
  const files::LibraryCheck check = files::checkLibraryFile(path);
  if (!check.ok()) {
    RuntimeLoad load = refused(path, files::describe(check));
    load.refused = files::RefusedFile{path, check};
    if (check.refusal != files::LibraryRefusal::missing) files::logOnce("onnxruntime", "ONNX Runtime refused, " + load.problem);
    return load;
  }
  ::dlerror();
  // Never closed: sessions and the runtime's own threads live until the process ends.
  void* handle = ::dlopen(check.realPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = ::dlerror();
    return refused(path, text != nullptr ? text : "cannot be opened");
  }
  auto getApiBase = reinterpret_cast<GetApiBase>(::dlsym(handle, "OrtGetApiBase"));
  const OrtApiBase* base = getApiBase != nullptr ? getApiBase() : nullptr;
  if (base == nullptr) return refused(path, "not an ONNX Runtime library (no OrtGetApiBase)");
  const OrtApi* api = base->GetApi(ORT_API_VERSION);
  if (api == nullptr) {
    return refused(path, std::string("ONNX Runtime ") + base->GetVersionString() + " does not offer API version " +
                             std::to_string(ORT_API_VERSION));
  }
  Ort::InitApi(api);
  return {true, "", {}};
}

const RuntimeLoad& loadRuntime(const std::filesystem::path& folder) {
  static const RuntimeLoad load = openRuntime(folder / kRuntimeFileName);
  return load;
}

const RuntimeLoad& loadRuntime() { return loadRuntime(files::applicationLibraryDirectory()); }

}  // namespace kanvel::platform::onnxruntime

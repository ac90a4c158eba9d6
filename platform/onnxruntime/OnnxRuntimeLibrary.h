#pragma once

#include "platform/files/TrustedLibrary.h"

#include <filesystem>
#include <optional>
#include <string>

// ONNX Runtime is opened at run time, never linked. A linked runtime is found by the loader through a
// RUNPATH before any of our code runs, so nothing could refuse a copy that someone else may have
// replaced; opened here, it is held to the rule of every library the application loads
// (files::checkLibraryFile) and comes from the application's library folder, beside the face engine.
namespace kanvel::platform::onnxruntime {

// The runtime's file name in the application's library folder.
inline constexpr const char* kRuntimeFileName = "libonnxruntime.so.1";

struct RuntimeLoad {
  bool ok = false;
  std::string problem;                       // when not ok: the file and why it was not opened
  std::optional<files::RefusedFile> refused;  // when the rule refused it
  bool operator==(const RuntimeLoad&) const = default;
};

// Opens the runtime from `folder` on the first call and readies the C++ interface (Ort::InitApi) of the
// module that calls: the application, and the face engine library, which carries a copy of this code
// and of the interface of its own and names its own folder before it opens a model. Later calls
// answer the same, whatever folder they name. No session may be made before this said ok.
const RuntimeLoad& loadRuntime(const std::filesystem::path& folder);
// From the application's library folder.
const RuntimeLoad& loadRuntime();

// One attempt to open the runtime at `path`, by the same rule, not kept: for tests of the rule. An
// accepted runtime readies the interface as loadRuntime does.
RuntimeLoad openRuntime(const std::filesystem::path& path);

}  // namespace kanvel::platform::onnxruntime

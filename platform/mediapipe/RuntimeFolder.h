#pragma once

#include <filesystem>

namespace kanvel::mediapipe {

// Where this library takes ONNX Runtime from: the folder it was itself loaded from (lib/kanvel, the
// runtime stands beside it), else the application's library folder (a test program that carries the
// library's code in itself).
std::filesystem::path runtimeFolder();

}  // namespace kanvel::mediapipe

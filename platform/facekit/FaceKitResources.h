#pragma once

#include <filesystem>

// Where the engine library finds its model files. The bridge's options carry no paths, so the
// library looks where the application keeps its resources: $KANVEL_RESOURCES_DIR/models when set,
// else share/kanvel/models two folders up from the library itself (an installed lib/kanvel), else
// the models folder of the application's resources (beside the executable or the source tree).
namespace kanvel::facekit {

std::filesystem::path modelsDirectory();

// The folder the engine library was loaded from (ONNX Runtime stands beside it), or empty when the
// loader does not tell.
std::filesystem::path ownLibraryDirectory();

}  // namespace kanvel::facekit

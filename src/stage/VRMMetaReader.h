#pragma once

#include "platform/result/Result.h"
#include "stage/VRMModelMeta.h"

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace kanvel {

enum class VRMMetaReadError { unreadable, notGLB, truncated, jsonTooLarge, invalidJSON, noVRMMeta };

// Reads the usage terms straight from a .vrm file: the JSON chunk of its binary glTF container and
// the meta object of its VRM 1.0 ("VRMC_vrm") or VRM 0.x ("VRM") extension. Only the header and the
// JSON chunk are read, never the meshes and textures behind them.
class VRMMetaReader {
 public:
  // Real models carry a few hundred kilobytes of JSON; a chunk past this is refused unread.
  static constexpr std::size_t kMaxJSONChunkBytes = 8 * 1024 * 1024;

  static Result<VRMModelMeta, VRMMetaReadError> readGLB(std::string_view bytes);
  static Result<VRMModelMeta, VRMMetaReadError> readFile(const std::filesystem::path& file);

  // The meta object of a parsed glTF document as the page would report it (with "metaVersion").
  static Result<VRMModelMeta, VRMMetaReadError> fromDocument(const nlohmann::json& document);
};

}  // namespace kanvel

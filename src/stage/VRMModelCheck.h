#pragma once

#include "platform/result/Result.h"
#include "stage/VRMModelMeta.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kanvel {

// Why a file is not taken as an avatar model.
enum class VRMModelProblem {
  unreadable,        // the file cannot be opened or read
  notGLB,            // not a binary glTF container (a picture renamed .vrm, say)
  truncated,         // the container or one of its chunks declares more bytes than the file holds
  damaged,           // the container's parts do not fit together (chunks, buffers, views)
  jsonTooLarge,      // the JSON chunk is past what any real model carries
  jsonTooDeep,       // the JSON nests deeper than any document we read
  invalidJSON,       // the JSON chunk is not one JSON object
  noVRMExtension,    // a glTF model, but neither VRM 1.0 ("VRMC_vrm") nor VRM 0.x ("VRM") data
  textureTooLarge,   // one texture is wider or taller than the stage draws
  texturesTooLarge,  // all textures together take more memory than the stage gives a model
};

struct VRMModelRefusal {
  VRMModelProblem problem = VRMModelProblem::unreadable;
  int64_t textureWidth = 0;   // textureTooLarge: the texture's size in pixels
  int64_t textureHeight = 0;
  uint64_t textureBytes = 0;  // texturesTooLarge: the decoded size of all textures

  bool operator==(const VRMModelRefusal&) const = default;
};

struct VRMModelSummary {
  VRMModelMeta meta;
  int texturesMeasured = 0;         // embedded PNG and JPEG images whose size was read
  int64_t largestTextureSide = 0;
  uint64_t decodedTextureBytes = 0;  // 4 bytes a pixel, as the renderer holds them

  bool operator==(const VRMModelSummary&) const = default;
};

// Checks that a file is a VRM model the stage can draw, before anything relies on it: the binary
// glTF header and every chunk length against the file's size (as the page's loader walks them), one
// JSON chunk first, within the size and nesting limits, holding a VRM 1.0 or 0.x extension; buffers
// and buffer views inside what holds them; and the pixel size of each embedded PNG or JPEG texture.
// Reads the header, the JSON chunk and a few bytes at the start of each image, never the meshes.
class VRMModelCheck {
 public:
  // The renderer's bound for one texture side. A 16384² texture (1 GiB decoded) made the page grow by
  // 700 MB and draw at one frame a second on the software renderer; 8192 is what models in use reach.
  static constexpr int64_t kMaxTextureSide = 8192;
  // All textures of a model together, decoded at 4 bytes a pixel: four textures at the side bound, or
  // sixteen of 4096².
  static constexpr uint64_t kMaxDecodedTextureBytes = uint64_t(1) << 30;

  static Result<VRMModelSummary, VRMModelRefusal> checkFile(const std::filesystem::path& file);
  static Result<VRMModelSummary, VRMModelRefusal> checkBytes(std::string_view bytes);
};

// Why the model was refused, for the user (localized).
std::string describe(const VRMModelRefusal& refusal);
// The same in English, for the log.
std::string logText(const VRMModelRefusal& refusal);

}  // namespace kanvel

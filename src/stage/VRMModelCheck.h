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
  // The bounds of what the stage draws, measured in the page on the software renderer with the
  // sample avatar textured: one 16384² texture (1 GiB decoded) grew the page's process to 5.9 GB and
  // cost 2.4 times the CPU per frame of a 2048² one; one of 8192² cost 1.2 times (1.6 GB), and
  // 512 MiB of textures in all (two of 8192², or eight of 4096²) 1.5 to 1.7 times (2.1 to 2.5 GB).
  static constexpr int64_t kMaxTextureSide = 8192;
  static constexpr uint64_t kMaxDecodedTextureBytes = uint64_t(512) << 20;

  static Result<VRMModelSummary, VRMModelRefusal> checkFile(const std::filesystem::path& file);
  static Result<VRMModelSummary, VRMModelRefusal> checkBytes(std::string_view bytes);
};

// Why the model was refused, for the user (localized).
std::string describe(const VRMModelRefusal& refusal);
// The same in English, for the log.
std::string logText(const VRMModelRefusal& refusal);

}  // namespace kanvel

#pragma once

#include "platform/result/Result.h"
#include "stage/VRMGeometry.h"
#include "stage/VRMModelMeta.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kanvel {

// Why a file is not taken as an avatar model.
enum class VRMModelProblem {
  unreadable,          // the file cannot be opened or read, or is no regular file (a pipe, a device, a folder)
  notGLB,              // not a binary glTF container (a picture renamed .vrm, say)
  truncated,           // the container or one of its chunks declares more bytes than the file holds
  damaged,             // the container's parts do not fit together (chunks, buffers, views, textures)
  jsonTooLarge,        // the JSON chunk is past what any real model carries
  jsonTooDeep,         // the JSON nests deeper than any document we read
  invalidJSON,         // the JSON chunk is not one JSON object
  noVRMExtension,      // a glTF model, but neither VRM 1.0 ("VRMC_vrm") nor VRM 0.x ("VRM") data
  textureTooLarge,     // one texture is wider or taller than the stage draws
  texturesTooLarge,    // all textures together take more memory than the stage gives a model
  trailingBytes,       // the file goes on past the container's declared end (`byteCount` bytes)
  externalFile,        // a buffer or an image names a file or address outside the model
  textureUnsupported,  // an image that is not a PNG, JPEG or WebP picture
  textureUndecodable,  // an image whose data address does not decode or whose header does not read
  accessorsTooLarge,   // accessors without data ask the page for `byteCount` bytes of zeros, past the bound
  geometryTooLarge,    // the page would build more of `geometryPart` (`count`) than the stage shows
};

// Which bound of what the page builds a model passes (VRMGeometry says what each counts).
enum class VRMGeometryPart {
  nodes,
  nodeDepth,
  meshes,
  primitives,
  vertices,
  vertexBytes,
  morphTargets,
  morphTargetBytes,
  joints,
  memory,  // all of it together, as `VRMModelCheck::estimatedPageBytes` reckons it
};

struct VRMModelRefusal {
  VRMModelProblem problem = VRMModelProblem::unreadable;
  int64_t textureWidth = 0;   // textureTooLarge: the texture's size in pixels
  int64_t textureHeight = 0;
  uint64_t textureBytes = 0;  // texturesTooLarge: the decoded size of all textures
  uint64_t byteCount = 0;     // trailingBytes, accessorsTooLarge: the bytes in question
  VRMGeometryPart geometryPart = VRMGeometryPart::nodes;  // geometryTooLarge: the bound passed
  uint64_t count = 0;                                     // and how much of it the model has

  bool operator==(const VRMModelRefusal&) const = default;
};

struct VRMModelSummary {
  VRMModelMeta meta;
  int texturesMeasured = 0;         // every image of the model: all of them are PNG, JPEG or WebP
  int64_t largestTextureSide = 0;
  uint64_t decodedTextureBytes = 0;  // 4 bytes a pixel, as the renderer holds them, for each way a texture samples its image
  uint64_t fileBytes = 0;            // the container's length, which is all the file holds
  VRMGeometry geometry;

  bool operator==(const VRMModelSummary&) const = default;
};

// Checks that a file is a VRM model the stage can draw, before anything relies on it: the binary
// glTF header and every chunk length against the file's size (as the page's loader walks them), one
// JSON chunk first, within the size and nesting limits, holding a VRM 1.0 or 0.x extension; buffers
// and buffer views inside what holds them, all of it inside the file; what the page would build of
// its nodes, meshes, accessors, morph targets and skins, within what the stage shows; and the pixel
// size of every image, which must be a PNG, JPEG or WebP picture. Reads the header, the JSON chunk and
// a few bytes at the start of each image, never the meshes. A file that is not a regular file is
// refused without waiting on it (a pipe named .vrm never blocks the check).
class VRMModelCheck {
 public:
  // The bounds of what the stage draws, measured in the page on the software renderer with the
  // sample avatar textured: one 16384² texture (1 GiB decoded) grew the page's process to 5.9 GB and
  // cost 2.4 times the CPU per frame of a 2048² one; one of 8192² cost 1.2 times (1.6 GB), and
  // 512 MiB of textures in all (two of 8192², or eight of 4096²) 1.5 to 1.7 times (2.1 to 2.5 GB).
  static constexpr int64_t kMaxTextureSide = 8192;
  static constexpr uint64_t kMaxDecodedTextureBytes = uint64_t(512) << 20;
  // The page fills an accessor without a buffer view (the base of a sparse morph target) with zeros
  // of its full size. A face of 50,000 vertices with 100 sparse targets of positions and normals asks
  // 120 MB; twice that is room for any real model and far from what would exhaust the page.
  static constexpr uint64_t kMaxZeroFilledAccessorBytes = uint64_t(256) << 20;

  // What the page builds of the geometry, bounded so that the page shows the model within about
  // 1 GiB; each bound is many times what a VRoid Studio model has (a few hundred nodes, a few dozen
  // primitives, some 100,000 vertices, 50 to 100 morph targets, some 200 joints). See
  // docs/stage.md for what each cost the page when it was measured.
  static uint64_t geometryBound(VRMGeometryPart part);
  // The page's memory for the geometry: its objects, the GPU's copies of the vertices and morph
  // textures, and the arrays it fills, at the costs measured for each.
  static uint64_t estimatedPageBytes(const VRMGeometry& geometry);

  static Result<VRMModelSummary, VRMModelRefusal> checkFile(const std::filesystem::path& file);
  static Result<VRMModelSummary, VRMModelRefusal> checkBytes(std::string_view bytes);
};

// Why the model was refused, for the user (localized).
std::string describe(const VRMModelRefusal& refusal);
// The same in English, for the log.
std::string logText(const VRMModelRefusal& refusal);

}  // namespace kanvel

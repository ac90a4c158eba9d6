// Any bytes either read as a VRM meta or are refused with a reason; a meta read from them never holds
// an empty or untrimmed text. The model check takes the same bytes: it answers, within its bounds on
// textures and on what the page builds; and read as a picture, they are read through to the end or
// refused, never past them.
#include "stage/VRMMetaReader.h"
#include "stage/VRMModelCheck.h"
#include "stage/WholePicture.h"

#include <cstdlib>
#include <string_view>

namespace {

void checkText(const std::optional<std::string>& text) {
  if (!text) return;
  if (text->empty() || text->front() == ' ' || text->back() == ' ' || text->back() == '\n') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto checked = kanvel::VRMModelCheck::checkBytes(bytes); checked.ok()) {
    if (checked->largestTextureSide > kanvel::VRMModelCheck::kMaxTextureSide ||
        checked->decodedTextureBytes > kanvel::VRMModelCheck::kMaxDecodedTextureBytes) {
      std::abort();
    }
    using Part = kanvel::VRMGeometryPart;
    const kanvel::VRMGeometry& g = checked->geometry;
    const auto bound = [](Part part) { return kanvel::VRMModelCheck::geometryBound(part); };
    if (g.nodes > bound(Part::nodes) || g.nodeDepth > bound(Part::nodeDepth) || g.meshes > bound(Part::meshes) ||
        g.primitives > bound(Part::primitives) || g.vertices > bound(Part::vertices) || g.vertexBytes > bound(Part::vertexBytes) ||
        g.morphTargets > bound(Part::morphTargets) || g.morphTargetBytes > bound(Part::morphTargetBytes) ||
        g.joints > bound(Part::joints) || kanvel::VRMModelCheck::estimatedPageBytes(g) > bound(Part::memory)) {
      std::abort();
    }
  }
  if (const auto measured = kanvel::picture::measureBytes(bytes); measured.ok()) {
    const auto reader = [bytes](uint64_t offset, uint64_t length) -> std::optional<std::string> {
      if (offset > bytes.size() || length > bytes.size() - offset) return std::nullopt;
      return std::string(bytes.substr(offset, length));
    };
    (void)kanvel::picture::readWhole(reader, bytes.size(), measured.value());
  }
  const auto result = kanvel::VRMMetaReader::readGLB(bytes);
  if (!result.ok()) return 0;
  const kanvel::VRMModelMeta& meta = result.value();
  if (meta.metaVersion != "0" && meta.metaVersion != "1") std::abort();
  for (const auto* text : {&meta.name, &meta.version, &meta.author, &meta.licenseUrl, &meta.commercialUssageName,
                           &meta.avatarPermission, &meta.modification}) {
    checkText(*text);
  }
  for (const auto& list : {meta.authors, meta.references}) {
    for (const std::string& element : list) checkText(element);
  }
  return 0;
}

/*
 * Picks one file from a drop in two passes over the list, so an image is looked for only when no
 * model was found.
 */
#include "stage/VRMViewDrop.h"

#include "platform/text/TextUtil.h"
#include "stage/BackgroundAssetStore.h"

#include <algorithm>

namespace kanvel {

std::optional<VRMViewDrop> acceptedDrop(const std::vector<std::filesystem::path>& files) {
  const auto model = std::find_if(files.begin(), files.end(), [](const std::filesystem::path& file) {
    // extension() keeps its dot, so "Model.VRM" gives ".vrm" once lowercased.
    return text::asciiLowercased(file.extension().string()) == ".vrm";
  });
  if (model != files.end()) return VRMViewDrop{VRMDropKind::vrm, *model};
  const auto image = std::find_if(files.begin(), files.end(), BackgroundAssetStore::isSupportedImage);
  if (image != files.end()) return VRMViewDrop{VRMDropKind::backgroundImage, *image};
  return std::nullopt;
}

}  // namespace kanvel

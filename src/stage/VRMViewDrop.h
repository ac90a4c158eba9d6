#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace kanvel {

enum class VRMDropKind { vrm, backgroundImage };

// A drop the avatar view takes: what it is and the one file it brings.
struct VRMViewDrop {
  VRMDropKind kind = VRMDropKind::vrm;
  std::filesystem::path file;
  bool operator==(const VRMViewDrop&) const = default;
};

// The avatar view's own drop rule: the first file whose extension is "vrm" (any case) wins over any
// image, whatever their order; without one, the first PNG or JPEG is a background image; anything
// else is refused. Installing or asking about the file is the stage's business.
std::optional<VRMViewDrop> acceptedDrop(const std::vector<std::filesystem::path>& files);

}  // namespace kanvel

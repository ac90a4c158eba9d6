#pragma once

#include "platform/defaults/DefaultsDomain.h"

#include <filesystem>
#include <string>

namespace kanvel {

// What the settings store reads of the avatar and background asset stores at start and on refresh.
// The stores themselves live with the avatar stage; this reads the same keys and files they keep.
class AvatarSelectionSource {
 public:
  AvatarSelectionSource(platform::DefaultsDomain& defaults, std::filesystem::path userFolder);
  static std::filesystem::path standardUserFolder();  // <data directory>/WebVRMUser

  bool hasUserModel() const;
  std::string modelDisplayName() const;
  bool hasUserImage() const;
  std::string imageDisplayName() const;

 private:
  platform::DefaultsDomain& defaults_;
  std::filesystem::path userFolder_;
};

}  // namespace kanvel

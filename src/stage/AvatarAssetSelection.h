/*
 * Answers the settings' questions about the chosen model and background by asking the matching
 * store on each call, keeping no copy of the answers.
 */
#pragma once

#include "settings/AvatarSelectionSource.h"
#include "stage/BackgroundAssetStore.h"
#include "stage/VRMAssetStore.h"

namespace kanvel {

// The settings store's view of the avatar model and background image stores.
class AvatarAssetSelection final : public AvatarSelectionSource {
 public:
  AvatarAssetSelection(platform::DefaultsDomain& defaults, std::filesystem::path userDirectory,
                       std::filesystem::path webVRMFolder);

  bool hasUserModel() const override { return models_.hasUserModel(); }
  std::string modelDisplayName() const override { return models_.displayName(); }
  bool hasUserImage() const override { return backgrounds_.hasUserImage(); }
  std::string imageDisplayName() const override { return backgrounds_.displayName(); }

 private:
  // Has to stay declared before `backgrounds_`: members are built in this order, and the
  // constructor copies the user folder for this one before moving it into the other.
  VRMAssetStore models_;
  BackgroundAssetStore backgrounds_;
};

}  // namespace kanvel

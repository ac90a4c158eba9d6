#pragma once

#include "settings/AvatarSelectionSource.h"

#include <string>

namespace kanvel::testing {

// An avatar selection that says what a test sets: by default no user model and no background image.
struct FakeAvatarSelection : AvatarSelectionSource {
  bool userModel = false;
  std::string modelName = "sample.vrm";
  bool userImage = false;
  std::string imageName;

  bool hasUserModel() const override { return userModel; }
  std::string modelDisplayName() const override { return modelName; }
  bool hasUserImage() const override { return userImage; }
  std::string imageDisplayName() const override { return imageName; }
};

}  // namespace kanvel::testing

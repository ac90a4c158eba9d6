#pragma once

#include <string>

namespace kanvel {

// What the settings store reads of the avatar model and background image stores, at start and on
// every refresh. The stores live with the avatar stage, above the settings in the layers, so the
// store reads them through this and the application entry hands it the real one.
class AvatarSelectionSource {
 public:
  virtual ~AvatarSelectionSource() = default;

  virtual bool hasUserModel() const = 0;
  virtual std::string modelDisplayName() const = 0;  // "sample.vrm" without a user model
  virtual bool hasUserImage() const = 0;
  virtual std::string imageDisplayName() const = 0;  // "" without an image
};

}  // namespace kanvel

#pragma once

#include "platform/defaults/DefaultsDomain.h"
#include "platform/result/Result.h"
#include "stage/AssetFileCopy.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kanvel {

enum class BackgroundAssetStoreError { unsupportedType, installFailed };

std::string errorDescription(BackgroundAssetStoreError error);

// The user's background image for the avatar page: "background.png" or "background.jpg" in the user
// folder, and the keys that say whether it is installed, its shown name and its extension.
class BackgroundAssetStore {
 public:
  static constexpr const char* kHasImageKey = "preview.avatarBackgroundHasImage";
  static constexpr const char* kDisplayNameKey = "preview.avatarBackgroundDisplayName";
  static constexpr const char* kExtensionKey = "preview.avatarBackgroundExtension";

  BackgroundAssetStore(platform::DefaultsDomain& defaults, std::filesystem::path userDirectory,
                       asset_copy::ChunkWriter writer = asset_copy::systemWriter());

  bool hasUserImage() const;
  std::string displayName() const;
  std::filesystem::path userImageFile() const;
  // "user/background.<ext>", the path the page loads, or none without an image.
  std::optional<std::string> activeRelativePath() const;

  // PNG and JPEG by the file's extension, in any case.
  static bool isSupportedImage(const std::filesystem::path& file);

  // Copies `source` in as the background and answers its file name. The old image is removed only
  // after the new one is in place, so a failed install leaves the old image and the keys as they were.
  Result<std::string, BackgroundAssetStoreError> installUserBackground(const std::filesystem::path& source);
  void clearUserBackground();

 private:
  std::string storedExtension() const;
  void removeImagesExcept(const std::filesystem::path& keep);

  platform::DefaultsDomain& defaults_;
  std::filesystem::path userDirectory_;
  asset_copy::ChunkWriter writer_;
};

}  // namespace kanvel

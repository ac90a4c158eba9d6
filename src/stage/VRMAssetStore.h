#pragma once

#include "platform/defaults/DefaultsDomain.h"
#include "platform/result/Result.h"
#include "stage/AssetFileCopy.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kanvel {

enum class VRMAssetStoreError { notAVRMfile, installFailed };

// The localized description of an install failure.
std::string errorDescription(VRMAssetStoreError error);

// The user's own avatar model: one file, "current.vrm", in the user folder, and the keys that say
// whether it is installed and under which name it is shown. Without it the page shows the sample model
// of the renderer's folder. The file system and the defaults are all the state there is.
class VRMAssetStore {
 public:
  static constexpr const char* kHasUserModelKey = "preview.vrmHasUserModel";
  static constexpr const char* kDisplayNameKey = "preview.vrmDisplayName";
  static constexpr const char* kBookmarkKey = "preview.vrmBookmark";
  static constexpr const char* kUserModelFileName = "current.vrm";
  static constexpr const char* kUserModelPagePath = "user/current.vrm";
  static constexpr const char* kSamplePagePath = "models/sample.vrm";

  VRMAssetStore(platform::DefaultsDomain& defaults, std::filesystem::path userDirectory, std::filesystem::path webVRMFolder,
                asset_copy::ChunkWriter writer = asset_copy::systemWriter());

  // $XDG_DATA_HOME/kanvel/WebVRMUser, shared with the background store; reading it creates nothing.
  static std::filesystem::path standardUserDirectory();
  // The renderer's own folder in the resources.
  static std::filesystem::path standardWebVRMFolder();

  const std::filesystem::path& userDirectory() const { return userDirectory_; }
  std::filesystem::path userModelFile() const { return userDirectory_ / kUserModelFileName; }

  bool hasUserModel() const;
  std::string displayName() const;
  // The model path the page loads: the user's model when there is one, else the sample.
  std::string activeRelativePath() const;

  // Copies `source` in as the user model and answers the new display name. The copy replaces the old
  // model only once it is complete, so a failed install leaves the old model and the keys as they were.
  Result<std::string, VRMAssetStoreError> installUserVRM(const std::filesystem::path& source);
  void clearUserVRM();
  // The sample is shown again while the installed file stays where it is, with its name and origin: a
  // model whose terms were declined may be the user's only copy (a download, say).
  void deselectUserVRM();

  // The file behind a relative path of the page: "user/..." inside the user folder, anything else
  // inside the renderer's folder; none for a path that leaves its folder or names no file.
  std::optional<std::filesystem::path> resolveSchemePath(std::string_view path) const;

 private:
  platform::DefaultsDomain& defaults_;
  std::filesystem::path userDirectory_;
  std::filesystem::path webVRMFolder_;
  asset_copy::ChunkWriter writer_;
};

}  // namespace kanvel

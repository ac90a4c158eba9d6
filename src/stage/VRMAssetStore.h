#pragma once

#include "platform/defaults/DefaultsDomain.h"
#include "platform/result/Result.h"
#include "stage/AssetFileCopy.h"
#include "stage/VRMModelCheck.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kanvel {

// Why an install changed nothing.
struct VRMAssetStoreError {
  enum Kind {
    notAVRMfile,       // the name does not end in .vrm
    installFailed,     // the copy into the user folder failed
    refusedModel,      // the file is not a model the stage can show (`refusal` says why)
    settingsNotSaved,  // the keys that name the model could not be written (`reason` says why)
  };
  Kind kind = installFailed;
  VRMModelRefusal refusal;
  std::string reason;  // English, from the settings file's write

  // Not explicit: most failures are a kind and nothing more.
  VRMAssetStoreError(Kind kind = installFailed) : kind(kind) {}
  static VRMAssetStoreError refused(VRMModelRefusal refusal);
  static VRMAssetStoreError unsaved(std::string reason);

  bool operator==(const VRMAssetStoreError&) const = default;
  bool operator==(Kind other) const { return kind == other; }
};

// The localized description of an install failure.
std::string errorDescription(const VRMAssetStoreError& error);

// The user's own avatar model: one file, "current.vrm", in the user folder, and the keys that say
// whether it is installed and under which name it is shown. Without it the page shows the sample model
// of the renderer's folder. The file system and the defaults are all the state there is.
class VRMAssetStore {
 public:
  static constexpr const char* kHasUserModelKey = "preview.vrmHasUserModel";
  static constexpr const char* kDisplayNameKey = "preview.vrmDisplayName";
  static constexpr const char* kBookmarkKey = "preview.vrmBookmark";
  // The model an install replaced, until the page has shown the new one: {"displayName", "bookmark"}.
  static constexpr const char* kPreviousModelKey = "preview.vrmPreviousModel";
  static constexpr const char* kUserModelFileName = "current.vrm";
  static constexpr const char* kPreviousModelFileName = "previous.vrm";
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
  std::filesystem::path previousModelFile() const { return userDirectory_ / kPreviousModelFileName; }

  bool hasUserModel() const;
  std::string displayName() const;
  // The model path the page loads: the user's model when there is one, else the sample.
  std::string activeRelativePath() const;

  // Checks `source` (VRMModelCheck), copies it in as the user model and answers the new display name.
  // A refused file touches nothing. The file and the keys that name it change together or not at all:
  // the copy is complete and checked again before the keys are written in one write, and it takes the
  // old model's place only once they are saved. A user model it replaces is kept as "previous.vrm"
  // until the page has shown the new one (`userVRMShown`), so that a model the page cannot load
  // falls back to it (`fallBackFromUserVRM`).
  Result<std::string, VRMAssetStoreError> installUserVRM(const std::filesystem::path& source);
  void clearUserVRM();
  // The sample is shown again while the installed file stays where it is, with its name and origin: a
  // model whose terms were declined may be the user's only copy (a download, say).
  void deselectUserVRM();

  // The page showed the user model: the model it replaced is no longer kept.
  void userVRMShown();
  struct Fallback {
    bool restoredPrevious = false;  // else the sample is shown
    std::string displayName;        // what is shown now
    bool operator==(const Fallback&) const = default;
  };
  // The page could not load the user model: the model it replaced comes back when there is one, else
  // the sample is shown (the unloadable copy stays in the folder, as a declined one does).
  Fallback fallBackFromUserVRM();
  // The user model's file was removed behind our back: its keys go too, so that the settings and the
  // name shown say what the stage shows.
  void forgetMissingUserVRM();

  // The file behind a relative path of the page: "user/..." inside the user folder, anything else
  // inside the renderer's folder; none for a path that leaves its folder or names no file.
  std::optional<std::filesystem::path> resolveSchemePath(std::string_view path) const;
  // The same for the page's file route, which hands out a model under "user/" only when the check
  // accepts it: the page never parses what the check refused (a file replaced by hand, or installed
  // by an older version).
  std::optional<std::filesystem::path> resolvePagePath(std::string_view path) const;

 private:
  // The model keys as they are now, to write back when a step after their write fails.
  std::vector<platform::DefaultsDomain::Change> currentKeys() const;
  void dropPrevious(std::vector<platform::DefaultsDomain::Change> alongWith);

  platform::DefaultsDomain& defaults_;
  std::filesystem::path userDirectory_;
  std::filesystem::path webVRMFolder_;
  asset_copy::ChunkWriter writer_;
};

}  // namespace kanvel

#pragma once

#include "platform/defaults/DefaultsDomain.h"
#include "platform/result/Result.h"
#include "stage/AssetFileCopy.h"
#include "stage/PictureSize.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kanvel {

// Why a background install changed nothing.
struct BackgroundAssetStoreError {
  enum Kind {
    unsupportedType,   // the name does not end in .png, .jpg or .jpeg
    installFailed,     // the copy into the user folder failed
    unreadable,        // the file cannot be opened or read, or is no regular file (a pipe, a device, a folder)
    notAPicture,       // the bytes are not a PNG or JPEG picture, whatever the name says
    undecodable,       // a PNG or JPEG whose header does not read, or whose data is damaged
    incomplete,        // a PNG or JPEG that ends before its picture does (cut short while downloaded or copied)
    tooLarge,          // wider or taller than the stage draws (`width` × `height`)
    settingsNotSaved,  // the keys that name the image could not be written (`reason` says why)
  };
  Kind kind = installFailed;
  int64_t width = 0;
  int64_t height = 0;
  std::string reason;  // English, from the settings file's write

  // Not explicit: most failures are a kind and nothing more.
  BackgroundAssetStoreError(Kind kind = installFailed) : kind(kind) {}
  bool operator==(const BackgroundAssetStoreError&) const = default;
  bool operator==(Kind other) const { return kind == other; }
};

// The localized description of a background install failure.
std::string errorDescription(const BackgroundAssetStoreError& error);
// The same in English, for the log.
std::string logText(const BackgroundAssetStoreError& error);

// A background checked and copied into the user folder under a temporary name.
struct PreparedBackground {
  std::filesystem::path copy;  // empty when the source is the stored image itself
  std::string displayName;
  std::string extension;  // "png" or "jpg"
  bool operator==(const PreparedBackground&) const = default;
};

// The user's background image for the avatar page: "background.png" or "background.jpg" in the user
// folder, and the keys that say whether it is installed, its shown name and its extension.
class BackgroundAssetStore {
 public:
  static constexpr const char* kHasImageKey = "preview.avatarBackgroundHasImage";
  static constexpr const char* kDisplayNameKey = "preview.avatarBackgroundDisplayName";
  static constexpr const char* kExtensionKey = "preview.avatarBackgroundExtension";
  // Written before the image file is replaced and removed with the keys that name the new one:
  // {"file" (the copy's `asset_copy::fileIdentity`), "displayName", "extension"}.
  static constexpr const char* kPendingInstallKey = "preview.avatarBackgroundPendingInstall";

  BackgroundAssetStore(platform::DefaultsDomain& defaults, std::filesystem::path userDirectory,
                       asset_copy::ChunkWriter writer = asset_copy::systemWriter(),
                       asset_copy::StepGate gate = asset_copy::openGate());

  bool hasUserImage() const;
  std::string displayName() const;
  std::filesystem::path userImageFile() const;
  // "user/background.<ext>", the path the page loads, or none without an image.
  std::optional<std::string> activeRelativePath() const;

  // PNG and JPEG by the file's extension, in any case.
  static bool isSupportedImage(const std::filesystem::path& file);
  // The picture's size from its header, within what the stage draws (the bound of a model's texture),
  // once the whole picture has been read through as a decoder reads it (WholePicture.h); anything
  // else is refused with its reason. Never waits on a file that is not a regular one.
  static Result<picture::Measured, BackgroundAssetStoreError> checkImage(const std::filesystem::path& file);

  // Checks `source` and copies it in as the background, answering its file name: `preparation` and
  // `commitUserBackground` on the caller's thread. A refused or failed install leaves the old image
  // and the keys as they were, and says so. The old image is removed only after the keys name the new
  // one; when the new one has the old one's name, the old one is kept under a second name until then.
  Result<std::string, BackgroundAssetStoreError> installUserBackground(const std::filesystem::path& source);

  // The first half of an install: the check and the copy. It touches no settings and holds nothing of
  // the store, so it may run on any thread, after the store is gone.
  using Preparation = std::function<Result<PreparedBackground, BackgroundAssetStoreError>()>;
  Preparation preparation(const std::filesystem::path& source) const;
  // The second half, on the main thread: the keys are written once to record the copy, the copy takes
  // the image's place, and the keys are written once more to name it.
  Result<std::string, BackgroundAssetStoreError> commitUserBackground(const PreparedBackground& prepared);
  static void discard(const PreparedBackground& prepared);

  void clearUserBackground();

  // At start, before the settings store reads the background keys: finishes an install that a kill
  // interrupted once the new image was in place, else undoes it; removes images no key names.
  void recoverAtStart();

 private:
  using Changes = std::vector<platform::DefaultsDomain::Change>;
  std::string storedExtension() const;
  void removeImagesExcept(const std::filesystem::path& keep);
  platform::DefaultsWriteResult writeKeys(const Changes& changes);
  void removeFile(const std::filesystem::path& file);
  bool renameOver(const std::filesystem::path& from, const std::filesystem::path& to);
  void clearPendingInstall();

  platform::DefaultsDomain& defaults_;
  std::filesystem::path userDirectory_;
  asset_copy::ChunkWriter writer_;
  asset_copy::StepGate gate_;
};

}  // namespace kanvel

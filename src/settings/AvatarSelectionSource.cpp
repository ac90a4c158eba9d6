/*
 * Tells which avatar model and background image the user has installed, from the stored flags and
 * names together with the files in the user folder. The keys are spelled out here and must match
 * those AppPreferences uses.
 */
#include "settings/AvatarSelectionSource.h"

#include "platform/files/AppPaths.h"

namespace kanvel {

AvatarSelectionSource::AvatarSelectionSource(platform::DefaultsDomain& defaults, std::filesystem::path userFolder)
    : defaults_(defaults), userFolder_(std::move(userFolder)) {}

std::filesystem::path AvatarSelectionSource::standardUserFolder() { return files::dataDirectory() / "WebVRMUser"; }

// A flag without its file counts as no model, and so does a failed file check: with ec passed,
// exists returns false instead of throwing.
bool AvatarSelectionSource::hasUserModel() const {
  std::error_code ec;
  return defaults_.boolean("preview.vrmHasUserModel").value_or(false) &&
         std::filesystem::exists(userFolder_ / "current.vrm", ec);
}

std::string AvatarSelectionSource::modelDisplayName() const {
  if (!hasUserModel()) return "sample.vrm";
  return defaults_.string("preview.vrmDisplayName").value_or("custom.vrm");
}

bool AvatarSelectionSource::hasUserImage() const {
  // The stored extension is part of the file name, "background.png" by default.
  const std::string extension = defaults_.string("preview.avatarBackgroundExtension").value_or("png");
  std::error_code ec;
  return defaults_.boolean("preview.avatarBackgroundHasImage").value_or(false) &&
         std::filesystem::exists(userFolder_ / ("background." + extension), ec);
}

std::string AvatarSelectionSource::imageDisplayName() const {
  if (!hasUserImage()) return "";
  return defaults_.string("preview.avatarBackgroundDisplayName").value_or("background.png");
}

}  // namespace kanvel

#include "stage/BackgroundAssetStore.h"

#include "platform/files/AppPaths.h"
#include "platform/log/Log.h"
#include "platform/text/TextUtil.h"
#include "settings/L10n.h"

namespace kanvel {
namespace {

constexpr const char* kLogCategory = "BackgroundAssetStore";
constexpr const char* kImageNames[] = {"background.png", "background.jpg", "background.jpeg"};

std::string lowercasedExtension(const std::filesystem::path& file) {
  const std::string extension = file.extension().string();
  return text::asciiLowercased(extension.empty() ? extension : extension.substr(1));
}

}  // namespace

std::string errorDescription(BackgroundAssetStoreError error) {
  switch (error) {
    case BackgroundAssetStoreError::unsupportedType: return L10n::t("avatar.background.unsupported");
    case BackgroundAssetStoreError::installFailed: return L10n::t("avatar.background.install_failed");
  }
  return {};
}

BackgroundAssetStore::BackgroundAssetStore(platform::DefaultsDomain& defaults, std::filesystem::path userDirectory,
                                           asset_copy::ChunkWriter writer)
    : defaults_(defaults), userDirectory_(std::move(userDirectory)), writer_(std::move(writer)) {}

std::string BackgroundAssetStore::storedExtension() const { return defaults_.string(kExtensionKey).value_or("png"); }

std::filesystem::path BackgroundAssetStore::userImageFile() const {
  return userDirectory_ / ("background." + storedExtension());
}

bool BackgroundAssetStore::hasUserImage() const {
  std::error_code ec;
  return defaults_.boolean(kHasImageKey).value_or(false) && std::filesystem::exists(userImageFile(), ec);
}

std::string BackgroundAssetStore::displayName() const {
  if (!hasUserImage()) return "";
  return defaults_.string(kDisplayNameKey).value_or("background.png");
}

std::optional<std::string> BackgroundAssetStore::activeRelativePath() const {
  if (!hasUserImage()) return std::nullopt;
  return "user/background." + storedExtension();
}

bool BackgroundAssetStore::isSupportedImage(const std::filesystem::path& file) {
  const std::string extension = lowercasedExtension(file);
  return extension == "png" || extension == "jpg" || extension == "jpeg";
}

Result<std::string, BackgroundAssetStoreError> BackgroundAssetStore::installUserBackground(const std::filesystem::path& source) {
  using R = Result<std::string, BackgroundAssetStoreError>;
  if (!isSupportedImage(source)) return R::failure(BackgroundAssetStoreError::unsupportedType);
  std::error_code ec;
  files::createPrivateDirectories(userDirectory_, ec);
  if (ec) {
    log::error(kLogCategory, "cannot create " + userDirectory_.string() + ": " + ec.message());
    return R::failure(BackgroundAssetStoreError::installFailed);
  }
  std::string extension = lowercasedExtension(source);
  if (extension == "jpeg") extension = "jpg";
  const std::filesystem::path target = userDirectory_ / ("background." + extension);
  // The stored image installed again only renews the keys.
  if (!asset_copy::sameFile(source, target)) {
    const asset_copy::CopyOutcome copied = asset_copy::copyReplacing(source, target, writer_);
    if (!copied.ok) {
      log::error(kLogCategory, copied.message);
      return R::failure(BackgroundAssetStoreError::installFailed);
    }
  }
  removeImagesExcept(target);
  const std::string name = source.filename().string();
  defaults_.setString(kDisplayNameKey, name);
  defaults_.setBool(kHasImageKey, true);
  defaults_.setString(kExtensionKey, extension);
  return R::success(name);
}

void BackgroundAssetStore::clearUserBackground() {
  removeImagesExcept({});
  defaults_.remove(kDisplayNameKey);
  defaults_.remove(kExtensionKey);
  defaults_.setBool(kHasImageKey, false);
}

void BackgroundAssetStore::removeImagesExcept(const std::filesystem::path& keep) {
  for (const char* name : kImageNames) {
    const std::filesystem::path file = userDirectory_ / name;
    if (file == keep) continue;
    std::error_code ec;
    std::filesystem::remove(file, ec);
  }
}

}  // namespace kanvel

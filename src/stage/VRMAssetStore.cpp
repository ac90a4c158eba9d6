#include "stage/VRMAssetStore.h"

#include "platform/files/AppPaths.h"
#include "platform/log/Log.h"
#include "platform/text/TextUtil.h"
#include "settings/L10n.h"
#include "stage/ContainedPath.h"

namespace kanvel {
namespace {

constexpr const char* kLogCategory = "VRMAssetStore";

std::vector<uint8_t> pathBytes(const std::filesystem::path& path) {
  const std::string text = path.string();
  return {text.begin(), text.end()};
}

}  // namespace

std::string errorDescription(VRMAssetStoreError error) {
  switch (error) {
    case VRMAssetStoreError::notAVRMfile: return L10n::t("vrm.drop.invalid");
    case VRMAssetStoreError::installFailed: return L10n::t("vrm.install.failed");
  }
  return {};
}

VRMAssetStore::VRMAssetStore(platform::DefaultsDomain& defaults, std::filesystem::path userDirectory,
                             std::filesystem::path webVRMFolder, asset_copy::ChunkWriter writer)
    : defaults_(defaults),
      userDirectory_(std::move(userDirectory)),
      webVRMFolder_(std::move(webVRMFolder)),
      writer_(std::move(writer)) {}

std::filesystem::path VRMAssetStore::standardUserDirectory() { return files::dataDirectory() / "WebVRMUser"; }

std::filesystem::path VRMAssetStore::standardWebVRMFolder() { return files::resourcesDirectory() / "WebVRM"; }

bool VRMAssetStore::hasUserModel() const {
  std::error_code ec;
  return defaults_.boolean(kHasUserModelKey).value_or(false) && std::filesystem::exists(userModelFile(), ec);
}

std::string VRMAssetStore::displayName() const {
  if (!hasUserModel()) return "sample.vrm";
  return defaults_.string(kDisplayNameKey).value_or("custom.vrm");
}

std::string VRMAssetStore::activeRelativePath() const { return hasUserModel() ? kUserModelPagePath : kSamplePagePath; }

Result<std::string, VRMAssetStoreError> VRMAssetStore::installUserVRM(const std::filesystem::path& source) {
  using R = Result<std::string, VRMAssetStoreError>;
  if (text::asciiLowercased(source.extension().string()) != ".vrm") return R::failure(VRMAssetStoreError::notAVRMfile);
  std::error_code ec;
  files::createPrivateDirectories(userDirectory_, ec);
  if (ec) {
    log::error(kLogCategory, "cannot create " + userDirectory_.string() + ": " + ec.message());
    return R::failure(VRMAssetStoreError::installFailed);
  }
  // Installing the installed file again only renews the keys: copying it onto itself gains nothing.
  if (!asset_copy::sameFile(source, userModelFile())) {
    const asset_copy::CopyOutcome copied = asset_copy::copyReplacing(source, userModelFile(), writer_);
    if (!copied.ok) {
      log::error(kLogCategory, copied.message);
      return R::failure(VRMAssetStoreError::installFailed);
    }
    // Where the model came from; a path is all this platform needs to find it again.
    defaults_.setData(kBookmarkKey, pathBytes(std::filesystem::absolute(source, ec)));
  }
  defaults_.setString(kDisplayNameKey, source.filename().string());
  defaults_.setBool(kHasUserModelKey, true);
  return R::success(displayName());
}

void VRMAssetStore::clearUserVRM() {
  std::error_code ec;
  std::filesystem::remove(userModelFile(), ec);
  defaults_.remove(kBookmarkKey);
  defaults_.remove(kDisplayNameKey);
  defaults_.setBool(kHasUserModelKey, false);
}

void VRMAssetStore::deselectUserVRM() { defaults_.setBool(kHasUserModelKey, false); }

std::optional<std::filesystem::path> VRMAssetStore::resolveSchemePath(std::string_view path) const {
  constexpr std::string_view kUserPrefix = "user/";
  if (path.substr(0, kUserPrefix.size()) == kUserPrefix) {
    return contained_path::resolveInside(userDirectory_, path.substr(kUserPrefix.size()));
  }
  return contained_path::resolveInside(webVRMFolder_, path);
}

}  // namespace kanvel

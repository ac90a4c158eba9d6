#include "stage/VRMAssetStore.h"

#include "platform/files/AppPaths.h"
#include "platform/log/Log.h"
#include "platform/text/TextUtil.h"
#include "settings/L10n.h"
#include "stage/ContainedPath.h"

namespace kanvel {
namespace {

constexpr const char* kLogCategory = "VRMAssetStore";

}  // namespace

VRMAssetStoreError VRMAssetStoreError::refused(VRMModelRefusal refusal) {
  VRMAssetStoreError error(refusedModel);
  error.refusal = refusal;
  return error;
}

VRMAssetStoreError VRMAssetStoreError::unsaved(std::string reason) {
  VRMAssetStoreError error(settingsNotSaved);
  error.reason = std::move(reason);
  return error;
}

std::string errorDescription(const VRMAssetStoreError& error) {
  switch (error.kind) {
    case VRMAssetStoreError::notAVRMfile: return L10n::t("vrm.drop.invalid");
    case VRMAssetStoreError::installFailed: return L10n::t("vrm.install.failed");
    case VRMAssetStoreError::refusedModel: return describe(error.refusal);
    case VRMAssetStoreError::settingsNotSaved: return L10n::t("vrm.install.settings_failed", error.reason);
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
  if (const auto checked = VRMModelCheck::checkFile(source); !checked) {
    log::warning(kLogCategory, "refused " + source.string() + ": " + logText(checked.error()));
    return R::failure(VRMAssetStoreError::refused(checked.error()));
  }
  std::error_code ec;
  files::createPrivateDirectories(userDirectory_, ec);
  if (ec) {
    log::error(kLogCategory, "cannot create " + userDirectory_.string() + ": " + ec.message());
    return R::failure(VRMAssetStoreError::installFailed);
  }
  const std::string name = source.filename().string();
  // Installing the installed file again only renews the keys: copying it onto itself gains nothing.
  if (asset_copy::sameFile(source, userModelFile())) {
    const auto written = defaults_.setAll({{kDisplayNameKey, name}, {kHasUserModelKey, true}});
    if (!written.ok()) return R::failure(VRMAssetStoreError::unsaved(written.message));
    return R::success(displayName());
  }

  const asset_copy::TemporaryCopy copy = asset_copy::copyBeside(source, userModelFile(), writer_);
  if (!copy.outcome.ok) {
    log::error(kLogCategory, copy.outcome.message);
    return R::failure(VRMAssetStoreError::installFailed);
  }
  // The copy is what the page will load: checked again, so that a source changed since the first
  // check cannot slip in.
  if (const auto checked = VRMModelCheck::checkFile(copy.file); !checked) {
    std::filesystem::remove(copy.file, ec);
    log::warning(kLogCategory, "refused the copy of " + source.string() + ": " + logText(checked.error()));
    return R::failure(VRMAssetStoreError::refused(checked.error()));
  }

  const auto before = currentKeys();
  const bool keepPrevious = hasUserModel();
  std::optional<nlohmann::json> previous;
  if (keepPrevious) {
    previous = nlohmann::json{{"displayName", displayName()},
                              {"bookmark", defaults_.value(kBookmarkKey).value_or(nullptr)}};
  }
  // Where the model came from; a path is all this platform needs to find it again.
  const std::string origin = std::filesystem::absolute(source, ec).string();
  const auto written = defaults_.setAll({{kHasUserModelKey, true},
                                         {kDisplayNameKey, name},
                                         {kBookmarkKey, platform::DefaultsDomain::dataValue({origin.begin(), origin.end()})},
                                         {kPreviousModelKey, previous}});
  if (!written.ok()) {
    std::filesystem::remove(copy.file, ec);
    return R::failure(VRMAssetStoreError::unsaved(written.message));
  }
  if (keepPrevious) {
    // A second name for the old model, so that it stays whole while the new one takes its place.
    const asset_copy::CopyOutcome kept = asset_copy::linkReplacing(userModelFile(), previousModelFile());
    if (!kept.ok) {
      log::warning(kLogCategory, "the replaced model is not kept: " + kept.message);
      // An older kept model would otherwise be restored under the replaced one's name.
      std::filesystem::remove(previousModelFile(), ec);
    }
  } else {
    std::filesystem::remove(previousModelFile(), ec);
  }
  const asset_copy::CopyOutcome replaced = asset_copy::replaceWith(copy.file, userModelFile());
  if (!replaced.ok) {
    log::error(kLogCategory, replaced.message);
    if (const auto undone = defaults_.setAll(before); !undone.ok()) {
      log::error(kLogCategory, "the keys still name " + name + ": " + undone.message);
    }
    return R::failure(VRMAssetStoreError::installFailed);
  }
  return R::success(displayName());
}

std::vector<platform::DefaultsDomain::Change> VRMAssetStore::currentKeys() const {
  std::vector<platform::DefaultsDomain::Change> keys;
  for (const char* key : {kHasUserModelKey, kDisplayNameKey, kBookmarkKey, kPreviousModelKey}) {
    keys.push_back({key, defaults_.value(key)});
  }
  return keys;
}

void VRMAssetStore::dropPrevious(std::vector<platform::DefaultsDomain::Change> alongWith) {
  alongWith.push_back({kPreviousModelKey, std::nullopt});
  if (const auto written = defaults_.setAll(alongWith); !written.ok()) {
    log::error(kLogCategory, "cannot update the model keys: " + written.message);
  }
  std::error_code ec;
  std::filesystem::remove(previousModelFile(), ec);
}

void VRMAssetStore::clearUserVRM() {
  std::error_code ec;
  std::filesystem::remove(userModelFile(), ec);
  forgetMissingUserVRM();
}

void VRMAssetStore::deselectUserVRM() { dropPrevious({{kHasUserModelKey, false}}); }

void VRMAssetStore::userVRMShown() {
  std::error_code ec;
  if (!defaults_.contains(kPreviousModelKey) && !std::filesystem::exists(previousModelFile(), ec)) return;
  dropPrevious({});
}

VRMAssetStore::Fallback VRMAssetStore::fallBackFromUserVRM() {
  const auto record = defaults_.dictionary(kPreviousModelKey);
  std::error_code ec;
  const bool kept = std::filesystem::is_regular_file(previousModelFile(), ec);
  if (record && kept && record->contains("displayName") && (*record)["displayName"].is_string()) {
    const std::string name = (*record)["displayName"].get<std::string>();
    std::optional<nlohmann::json> bookmark;
    if (const auto found = record->find("bookmark"); found != record->end() && !found->is_null()) bookmark = *found;
    const auto before = currentKeys();
    const auto written = defaults_.setAll(
        {{kHasUserModelKey, true}, {kDisplayNameKey, name}, {kBookmarkKey, bookmark}, {kPreviousModelKey, std::nullopt}});
    if (written.ok()) {
      const asset_copy::CopyOutcome restored = asset_copy::replaceWith(previousModelFile(), userModelFile());
      if (restored.ok) return {true, displayName()};
      log::error(kLogCategory, restored.message);
      if (const auto undone = defaults_.setAll(before); !undone.ok()) log::error(kLogCategory, undone.message);
    }
  }
  dropPrevious({{kHasUserModelKey, false}});
  return {false, "sample.vrm"};
}

void VRMAssetStore::forgetMissingUserVRM() {
  dropPrevious({{kBookmarkKey, std::nullopt}, {kDisplayNameKey, std::nullopt}, {kHasUserModelKey, false}});
}

std::optional<std::filesystem::path> VRMAssetStore::resolveSchemePath(std::string_view path) const {
  constexpr std::string_view kUserPrefix = "user/";
  if (path.substr(0, kUserPrefix.size()) == kUserPrefix) {
    return contained_path::resolveInside(userDirectory_, path.substr(kUserPrefix.size()));
  }
  return contained_path::resolveInside(webVRMFolder_, path);
}

std::optional<std::filesystem::path> VRMAssetStore::resolvePagePath(std::string_view path) const {
  auto file = resolveSchemePath(path);
  if (!file || path.substr(0, 5) != "user/" || text::asciiLowercased(file->extension().string()) != ".vrm") return file;
  if (const auto checked = VRMModelCheck::checkFile(*file); !checked) {
    log::warning(kLogCategory, "the page is not given " + std::string(path) + ": " + logText(checked.error()));
    return std::nullopt;
  }
  return file;
}

}  // namespace kanvel

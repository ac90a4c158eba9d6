#include "stage/CameraVRMStagePresenter.h"

#include "platform/log/Log.h"
#include "platform/text/TextUtil.h"
#include "settings/L10n.h"

#include <algorithm>
#include <cmath>

namespace kanvel {
namespace {

constexpr const char* kLogCategory = "Stage";

bool endsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool nameIsTaken(const std::string& lowered) {
  if (lowered.empty()) return true;  // the kind is told from the file itself
  for (const char* suffix : {".vrm", ".png", ".jpg", ".jpeg"}) {
    if (endsWith(lowered, suffix)) return true;
  }
  return false;
}

}  // namespace

CameraVRMStagePresenter::CameraVRMStagePresenter(AppPreferences& preferences, VRMAssetStore& models,
                                                 BackgroundAssetStore& backgrounds, AvatarFileIntake& intake,
                                                 StageMode mode, Hooks hooks)
    : preferences_(preferences),
      models_(models),
      backgrounds_(backgrounds),
      intake_(intake),
      mode_(mode),
      hooks_(std::move(hooks)) {}

Size2i CameraVRMStagePresenter::pipSize(double stageWidth) {
  const double width = std::min(std::max(stageWidth * 0.3, 180.0), 300.0);
  return {static_cast<int>(std::lround(width)), static_cast<int>(std::lround(width * 0.75))};
}

Rect2i CameraVRMStagePresenter::pipFrame(double stageWidth, int areaWidth, int areaHeight, int topBand) {
  const Size2i preferred = pipSize(stageWidth);
  double height = std::min<double>(preferred.height, areaHeight - topBand - kPipMargin);
  height = std::min(height, areaWidth / 2.0 * 0.75);
  height = std::max<double>(height, kPipMinimumHeight);
  if (height >= preferred.height) return {areaWidth - kPipMargin - preferred.width, areaHeight - kPipMargin - preferred.height,
                                          preferred.width, preferred.height};
  const int h = static_cast<int>(std::floor(height));
  const int w = static_cast<int>(std::floor(height / 0.75));
  return {areaWidth - kPipMargin - w, areaHeight - kPipMargin - h, w, h};
}

void CameraVRMStagePresenter::setOpenVRoidHub(std::function<void()> open) {
  hooks_.openVRoidHub = std::move(open);
  signalChanged.emit();
}

std::vector<StageToolbarButton> CameraVRMStagePresenter::toolbarButtons() const {
  return stageToolbarButtons(mode_, preferences_, static_cast<bool>(hooks_.openVRoidHub));
}

void CameraVRMStagePresenter::press(StageToolbarAction action) {
  switch (action) {
    case StageToolbarAction::togglePipCamera:
      preferences_.pipCameraPreviewCollapsed = !preferences_.pipCameraPreviewCollapsed.get();
      break;
    case StageToolbarAction::toggleMirror: preferences_.vrmMirrored = !preferences_.vrmMirrored.get(); break;
    case StageToolbarAction::frontReset: preferences_.upperBodyFrontResetTick.increment(); break;
    case StageToolbarAction::pickModel:
      if (hooks_.pickModelFile) hooks_.pickModelFile();
      break;
    case StageToolbarAction::openVRoidHub:
      if (hooks_.openVRoidHub) hooks_.openVRoidHub();
      break;
    case StageToolbarAction::useSample:
      showUseSampleConfirm_ = true;
      signalChanged.emit();
      break;
    case StageToolbarAction::debugDump:
      preferences_.lastDebugDumpError = std::string();
      preferences_.lastDebugDumpRevealError = std::string();
      preferences_.debugDumpTick.increment();
      ownDumpTick_ = preferences_.debugDumpTick.get();
      break;
  }
}

void CameraVRMStagePresenter::setDropTargeted(bool targeted) {
  if (isVRMDropTargeted_ == targeted) return;
  isVRMDropTargeted_ = targeted;
  signalChanged.emit();
}

bool CameraVRMStagePresenter::acceptStageFileDrop(const std::vector<StageDroppedItem>& items) {
  if (mode_ == StageMode::cameraOnly) return false;
  const auto carrier = std::find_if(items.begin(), items.end(), [](const StageDroppedItem& item) { return item.file.has_value(); });
  if (carrier == items.end()) return false;
  const std::string lowered = text::asciiLowercased(carrier->suggestedName);
  if (!nameIsTaken(lowered)) {
    // The drop is refused; a word on why spares the user guessing what the stage takes.
    showNotice({L10n::t("vrm.drop.refused", carrier->suggestedName), L10n::t("vrm.drop.hint")});
    return false;
  }
  routeDroppedFile(*carrier->file);
  return true;
}

void CameraVRMStagePresenter::routeDroppedFile(const std::filesystem::path& file) {
  const std::string extension = text::asciiLowercased(file.extension().string());
  if (extension == ".vrm") {
    installDroppedOrPickedVRM(file);
  } else if (BackgroundAssetStore::isSupportedImage(file)) {
    backgroundImageDropped(file);
  }
}

void CameraVRMStagePresenter::installDroppedOrPickedVRM(const std::filesystem::path& file) {
  intake_.installModel(models_, file, [self = weak_.weak(), file](const Result<std::string, VRMAssetStoreError>& installed) {
    if (self) self->modelInstalled(file, installed);
  });
}

void CameraVRMStagePresenter::modelInstalled(const std::filesystem::path& file,
                                             const Result<std::string, VRMAssetStoreError>& installed) {
  if (!installed) {
    const VRMAssetStoreError& error = installed.error();
    const std::string description = errorDescription(error);
    log::error(kLogCategory, "VRM install failed: " + file.string() + ": " +
                                 (error.kind == VRMAssetStoreError::refusedModel ? logText(error.refusal) : description));
    if (error.kind == VRMAssetStoreError::refusedModel) {
      showNotice({L10n::t("vrm.check.refused_title", file.filename().string()),
                  description + "\n\n" + L10n::t("vrm.check.current_stays")});
    } else {
      showNotice({L10n::t("vrm.install.failed_title"), description});
    }
    return;
  }
  log::info(kLogCategory, "installed " + file.string() + " as the avatar " + installed.value());
  preferences_.refreshVRMSelection();
}

void CameraVRMStagePresenter::backgroundImageDropped(const std::filesystem::path& file) {
  pendingBackgroundURL_ = file;
  showBackgroundConfirm_ = true;
  signalChanged.emit();
}

void CameraVRMStagePresenter::answerBackgroundConfirm(bool install) {
  showBackgroundConfirm_ = false;
  const auto pending = pendingBackgroundURL_;
  if (install && pending) {
    installDroppedBackground(*pending);
    return;
  }
  pendingBackgroundURL_.reset();
  signalChanged.emit();
}

void CameraVRMStagePresenter::installDroppedBackground(const std::filesystem::path& file) {
  // No longer pending: an image dropped while this one is copied asks again for itself.
  pendingBackgroundURL_.reset();
  signalChanged.emit();
  intake_.installBackground(backgrounds_, file, [self = weak_.weak()](const Result<std::string, BackgroundAssetStoreError>& installed) {
    if (self) self->backgroundInstalled(installed);
  });
}

void CameraVRMStagePresenter::backgroundInstalled(const Result<std::string, BackgroundAssetStoreError>& installed) {
  if (!installed) {
    log::error(kLogCategory, "background install failed: " + logText(installed.error()));
    backgroundInstallError_ = errorDescription(installed.error());
    signalChanged.emit();
    return;
  }
  log::info(kLogCategory, "installed the background " + installed.value());
  preferences_.avatarBackgroundHasImage = backgrounds_.hasUserImage();
  preferences_.avatarBackgroundDisplayName = backgrounds_.displayName();
  preferences_.signalChanged.emit();
  preferences_.avatarBackgroundModeRaw = std::string("image");
  preferences_.signalChanged.emit();
  signalChanged.emit();
}

void CameraVRMStagePresenter::dismissBackgroundError() {
  backgroundInstallError_.reset();
  signalChanged.emit();
}

void CameraVRMStagePresenter::answerUseSampleConfirm(bool useSample) {
  showUseSampleConfirm_ = false;
  if (useSample) {
    models_.clearUserVRM();
    preferences_.refreshVRMSelection();
  }
  signalChanged.emit();
}

void CameraVRMStagePresenter::dismissNotice() {
  notice_.reset();
  signalChanged.emit();
}

void CameraVRMStagePresenter::showNotice(StageNotice notice) {
  notice_ = std::move(notice);
  signalChanged.emit();
}

void CameraVRMStagePresenter::onVRMLicenseAccepted(const std::string& hash, const std::string& path) {
  preferences_.acceptVRMLicense(hash, path);
}

void CameraVRMStagePresenter::onLicenseConsentNeeded(const VRMLicensePrompt& prompt, std::function<void(bool)> decide) {
  // A new question replaces one still shown; the replaced answer is never called.
  licenseDecision_ = std::move(decide);
  licensePrompt_ = prompt;
  signalChanged.emit();
}

void CameraVRMStagePresenter::answerConsent(const std::string& promptId, bool accepted) {
  if (!licensePrompt_ || licensePrompt_->id != promptId) return;
  auto decide = std::move(licenseDecision_);
  licenseDecision_ = nullptr;
  licensePrompt_.reset();
  signalChanged.emit();
  if (decide) decide(accepted);
}

void CameraVRMStagePresenter::handleVRMLicenseDeclined(const std::string& path) {
  if (path.rfind("user/", 0) == 0) {
    // The installed copy stays (it may be the only one, from a download): the avatar only stops
    // showing it and falls back to the sample.
    models_.deselectUserVRM();
    preferences_.refreshVRMSelection();
    return;
  }
  const std::string lastAccepted = preferences_.lastAcceptedVRMRelativePath.get();
  if (!lastAccepted.empty() && lastAccepted != path) preferences_.refreshVRMSelection();
}

void CameraVRMStagePresenter::handleVRMShown(const std::string& path) {
  if (path.rfind("user/", 0) == 0) models_.userVRMShown();
}

void CameraVRMStagePresenter::handleVRMLoadFailed(const std::string& path, const std::string& pageError) {
  if (path.rfind("user/", 0) != 0) {
    // The sample itself: there is nothing to fall back to.
    log::error(kLogCategory, "the avatar page could not load " + path + ": " + pageError);
    showNotice({L10n::t("vrm.load.failed_title", std::filesystem::path(path).filename().string()),
                L10n::t("vrm.load.page_error", pageError)});
    return;
  }
  const std::string name = models_.displayName();
  // The page is given only what the check accepts, so a refusal here names the reason better than
  // the page's own error (which then only says that the file could not be fetched).
  const auto checked = VRMModelCheck::checkFile(models_.userModelFile());
  const std::string reason = checked ? L10n::t("vrm.load.page_error", pageError) : describe(checked.error());
  const VRMAssetStore::Fallback fallback = models_.fallBackFromUserVRM();
  log::error(kLogCategory, "the avatar page could not load " + name + " (" + path + "): " +
                               (checked ? pageError : logText(checked.error())) + "; showing " +
                               (fallback.restoredPrevious ? fallback.displayName + ", the model it replaced" : "the sample"));
  const std::string shown = fallback.restoredPrevious ? L10n::t("vrm.load.previous_shown", fallback.displayName)
                                                      : L10n::t("vrm.load.sample_shown");
  preferences_.refreshVRMSelection();
  showNotice({L10n::t("vrm.load.failed_title", name), reason + "\n\n" + shown});
}

void CameraVRMStagePresenter::watchUserModelFile(time::Clock& clock) {
  checkUserModelFile();
  userModelWatch_ = clock.every(time::Seconds(1.0), [this] { checkUserModelFile(); });
}

void CameraVRMStagePresenter::checkUserModelFile() {
  if (!preferences_.vrmHasUserModel.get() || models_.hasUserModel()) return;
  const std::string name = preferences_.vrmDisplayName.get();
  log::warning(kLogCategory, "the avatar model " + name + " is gone (" + models_.userModelFile().string() +
                                 " was removed); showing the sample");
  models_.forgetMissingUserVRM();
  preferences_.refreshVRMSelection();
}

void CameraVRMStagePresenter::onDebugDumpFinished(const Result<std::filesystem::path, std::string>& result) {
  // A later request from the settings window takes the telling there, even if this one was ours.
  const bool askedHere = preferences_.debugDumpTick.get() == ownDumpTick_;
  if (!result) {
    preferences_.lastDebugDumpError = result.error();
    preferences_.lastDebugDumpRevealError = std::string();
    if (askedHere) showNotice({L10n::t("debug.dump.failed_title"), result.error()});
    return;
  }
  const std::string folder = result.value().string();
  preferences_.lastDebugDumpPath = folder;
  preferences_.lastDebugDumpError = std::string();
  const std::optional<FolderNotShown> notShown = hooks_.revealFolder ? hooks_.revealFolder(result.value()) : std::nullopt;
  preferences_.lastDebugDumpRevealError = notShown ? debugDumpRevealText(folder, *notShown) : std::string();
  if (!notShown) return;
  // The dump itself is there, only the file manager did not come.
  log::warning(kLogCategory, "the debug dump is in " + folder + "; cannot show the folder: " + notShown->systemWords);
  if (askedHere) showNotice({L10n::t("debug.dump.reveal_failed_title"), preferences_.lastDebugDumpRevealError.get()});
}

}  // namespace kanvel

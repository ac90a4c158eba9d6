#include "pipeline/ExpressionMappingController.h"

#include "platform/log/Log.h"
#include "settings/L10n.h"

#include <unordered_set>

namespace kanvel {

namespace {
constexpr const char* kLogCategory = "ExpressionMapping";
constexpr const char* kDefaultProfileID = "default";
}  // namespace

ExpressionMappingController::ExpressionMappingController(ExpressionMappingProfileStore store, const time::Clock& clock)
    : store_(std::move(store)), clock_(clock) {
  ExpressionMappingProfileStore::LoadResult loaded = store_.load(kDefaultProfileID, referenceDateNow());
  if (loaded.profile) {
    profile_ = std::move(*loaded.profile);
  } else {
    profile_ = ExpressionMappingProfile::fresh(referenceDateNow());
    if (loaded.status != ExpressionMappingProfileStore::LoadStatus::missing) {
      log::warning(kLogCategory, "cannot read " + loaded.message + "; starting from a fresh profile");
      unreadablePath_ = loaded.path;
    }
  }
  baseline_ = profile_;
}

void ExpressionMappingController::ensureChannels(const TrackingSnapshot& snapshot) {
  ExpressionMappingProfile copy = profile_;
  std::unordered_set<std::string> present;
  for (const MappingChannel& channel : copy.channels) present.insert(channel.id);
  bool appended = false;
  for (const std::string& id : ExpressionMappingDefaults::channelIDs(snapshot)) {
    if (present.count(id)) continue;
    copy.channels.push_back(newExpressionChannel(id));
    appended = true;
  }
  if (!appended) return;
  copy.updatedAt = referenceDateNow();
  copy.normalizeChannels();
  setProfile(std::move(copy));

  if (!baseline_.channels.empty()) {
    setDirty(profile_ != baseline_);
    return;
  }
  // The very first seeding: saved at once so that the editor starts from a stored mapping. A failed
  // write must not pretend the mapping is stored, so the profile then stays dirty.
  const files::FileResult written = write(profile_);
  if (!written.ok()) {
    reportSaveFailure(written);
    setDirty(true);
    return;
  }
  setBaseline(profile_);
  setDirty(false);
}

void ExpressionMappingController::updateChannel(const MappingChannel& channel) {
  ExpressionMappingProfile copy = profile_;
  copy.upsert(normalizedExpressionChannel(channel), referenceDateNow());
  setProfile(std::move(copy));
  setDirty(profile_ != baseline_);
}

bool ExpressionMappingController::save() {
  ExpressionMappingProfile copy = profile_;
  copy.normalizeChannels();
  const files::FileResult written = write(copy);
  if (!written.ok()) {
    reportSaveFailure(written);
    return false;
  }
  setProfile(copy);
  setBaseline(std::move(copy));
  setDirty(false);
  setErrorMessage(std::nullopt);
  return true;
}

void ExpressionMappingController::discardChanges() {
  setProfile(baseline_);
  setDirty(false);
  setErrorMessage(std::nullopt);
}

files::FileResult ExpressionMappingController::write(const ExpressionMappingProfile& profile) {
  // The unreadable file is replaced only if it names the same file and could be kept aside; a
  // mapping the user spent time on is never overwritten because this version failed to read it.
  if (unreadablePath_ && store_.filePath(profile.profileID) == *unreadablePath_) {
    std::optional<std::filesystem::path> aside = files::moveAside(*unreadablePath_);
    if (!aside) {
      return {files::FileError::renameFailed, unreadablePath_->string() + ": cannot be set aside"};
    }
    log::warning(kLogCategory, "kept the unreadable " + unreadablePath_->string() + " as " + aside->string());
    setAsidePath_ = std::move(aside);
    unreadablePath_.reset();
  }
  return store_.save(profile);
}

void ExpressionMappingController::reportSaveFailure(const files::FileResult& failure) {
  log::error(kLogCategory, "save failed: " + failure.message);
  setErrorMessage(L10n::t("expression_mapping.error.save_failed", failure.message));
}

void ExpressionMappingController::setProfile(ExpressionMappingProfile profile) {
  if (profile == profile_) return;
  profile_ = std::move(profile);
  signalProfileChanged.emit(profile_);
}

void ExpressionMappingController::setBaseline(ExpressionMappingProfile baseline) {
  if (baseline == baseline_) return;
  baseline_ = std::move(baseline);
  signalBaselineChanged.emit(baseline_);
}

void ExpressionMappingController::setDirty(bool dirty) {
  if (dirty == isDirty_) return;
  isDirty_ = dirty;
  signalDirtyChanged.emit(isDirty_);
}

void ExpressionMappingController::setErrorMessage(std::optional<std::string> message) {
  if (message == errorMessage_) return;
  errorMessage_ = std::move(message);
  signalErrorMessageChanged.emit(errorMessage_);
}

}  // namespace kanvel

#include "pipeline/ExpressionMappingController.h"

#include "platform/log/Log.h"
#include "settings/L10n.h"

#include <unordered_set>

namespace kanvel {

namespace {
constexpr const char* kLogCategory = "ExpressionMapping";
constexpr const char* kDefaultProfileID = "default";

// The ids of `ids`, in their order, that `profile` has no channel for.
std::vector<std::string> lackingIDs(const ExpressionMappingProfile& profile, const std::vector<std::string>& ids) {
  std::unordered_set<std::string> present;
  for (const MappingChannel& channel : profile.channels) present.insert(channel.id);
  std::vector<std::string> lacking;
  for (const std::string& id : ids) {
    if (!present.count(id)) lacking.push_back(id);
  }
  return lacking;
}

// `profile` with a new channel appended for every id, stamped `now` and normalized.
ExpressionMappingProfile withChannels(ExpressionMappingProfile profile, const std::vector<std::string>& ids, double now) {
  for (const std::string& id : ids) profile.channels.push_back(newExpressionChannel(id));
  profile.updatedAt = now;
  profile.normalizeChannels();
  return profile;
}

std::string joined(const std::vector<std::string>& ids) {
  std::string text;
  for (const std::string& id : ids) text += (text.empty() ? "" : ", ") + id;
  return text;
}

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
  // A snapshot from before the face engine named its blendshapes (the editor shown before the first
  // frame arrived) calls only for the four extra ids: seeding from it would store a mapping of four
  // channels for good. The engine's own set arrives through adoptEngineChannels.
  if (snapshot.blendshapes.empty()) return;
  const std::vector<std::string> lacking = lackingIDs(profile_, ExpressionMappingDefaults::channelIDs(snapshot));
  if (lacking.empty()) return;
  setProfile(withChannels(profile_, lacking, referenceDateNow()));
  if (!baseline_.channels.empty()) {
    setDirty(profile_ != baseline_);
    return;
  }
  storeFirstSeeding();
}

void ExpressionMappingController::adoptEngineChannels(const std::vector<std::string>& blendshapeNames) {
  if (blendshapeNames.empty()) return;
  const std::vector<std::string> ids = ExpressionMappingDefaults::channelIDs(blendshapeNames);
  const double now = referenceDateNow();
  if (baseline_.channels.empty()) {
    const std::vector<std::string> lacking = lackingIDs(profile_, ids);
    if (lacking.empty()) return;
    setProfile(withChannels(profile_, lacking, now));
    storeFirstSeeding();
    return;
  }
  // A stored mapping the engine has outgrown (an earlier version seeded it from fewer names, or the
  // engine now reports more): the channels it lacks are added with their defaults and stored at once,
  // beside every channel as the user left it. Unsaved edits stay unsaved, and stay.
  const std::vector<std::string> lackingInBaseline = lackingIDs(baseline_, ids);
  const std::vector<std::string> lackingInProfile = lackingIDs(profile_, ids);
  if (lackingInBaseline.empty() && lackingInProfile.empty()) return;
  const bool wasClean = profile_ == baseline_;
  if (!lackingInBaseline.empty()) {
    ExpressionMappingProfile repaired = withChannels(baseline_, lackingInBaseline, now);
    const files::FileResult written = write(repaired);
    if (written.ok()) {
      log::info(kLogCategory, "added " + std::to_string(lackingInBaseline.size()) + " channels the face engine reports to " +
                                  store_.filePath(repaired.profileID).string() + ": " + joined(lackingInBaseline));
      if (wasClean) setProfile(repaired);
      setBaseline(std::move(repaired));
    } else {
      reportSaveFailure(written);
      if (wasClean) setProfile(std::move(repaired));
    }
  }
  if (!wasClean && !lackingInProfile.empty()) setProfile(withChannels(profile_, lackingInProfile, now));
  setDirty(profile_ != baseline_);
}

void ExpressionMappingController::storeFirstSeeding() {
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

#pragma once

#include "platform/time/Clock.h"
#include "pipeline/ExpressionMappingProfile.h"
#include "pipeline/ExpressionMappingProfileStore.h"

#include <filesystem>
#include <optional>
#include <sigc++/signal.h>
#include <string>
#include <vector>

namespace kanvel {

// The editing model of the expression mapping: the profile being edited and applied, the profile as
// last loaded or saved, whether they differ, and the last save failure. Each signal fires only when
// its field really changes. Main thread only.
class ExpressionMappingController {
 public:
  // Loads the "default" profile, or starts from a fresh one. A file that exists but cannot be read
  // is logged and kept where it is until the first write, which moves it aside first.
  // Dates come from the wall clock of `clock`, which must outlive the controller.
  ExpressionMappingController(ExpressionMappingProfileStore store, const time::Clock& clock);
  ExpressionMappingController(const ExpressionMappingController&) = delete;
  ExpressionMappingController& operator=(const ExpressionMappingController&) = delete;

  const ExpressionMappingProfile& profile() const { return profile_; }
  const ExpressionMappingProfile& baseline() const { return baseline_; }
  bool isDirty() const { return isDirty_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }

  // Adds a channel for every id the snapshot calls for that the profile lacks. The very first
  // seeding (baseline without channels) is saved at once and leaves the controller clean. A snapshot
  // without blendshapes (one from before the engine named them) adds nothing.
  void ensureChannels(const TrackingSnapshot& snapshot);
  // The face engine's full set of blendshape names, once it reports them. An empty mapping is seeded
  // from it (plus the head angles and the tongue) and saved. A stored mapping that lacks some of
  // them gets their channels appended with the defaults and is saved at once, in the same format,
  // every channel it held kept as it was; unsaved edits are kept and stay unsaved. Any set works,
  // whatever its names or size; an empty one changes nothing.
  void adoptEngineChannels(const std::vector<std::string>& blendshapeNames);
  // Stores one edited channel in its normal form.
  void updateChannel(const MappingChannel& channel);
  // Writes the profile; true on success. A failure keeps the profile dirty and sets errorMessage.
  bool save();
  // Back to the baseline; nothing is read from the file.
  void discardChanges();

  // The file set aside because it could not be read, once that has happened.
  const std::optional<std::filesystem::path>& setAsidePath() const { return setAsidePath_; }

  sigc::signal<void(const ExpressionMappingProfile&)> signalProfileChanged;
  sigc::signal<void(const ExpressionMappingProfile&)> signalBaselineChanged;
  sigc::signal<void(bool)> signalDirtyChanged;
  sigc::signal<void(const std::optional<std::string>&)> signalErrorMessageChanged;

 private:
  // Writes through the store, first moving an unreadable file out of the way.
  files::FileResult write(const ExpressionMappingProfile& profile);
  // Saves the profile of the first seeding; clean after it, or dirty with the error shown.
  void storeFirstSeeding();
  void setProfile(ExpressionMappingProfile profile);
  void setBaseline(ExpressionMappingProfile baseline);
  void setDirty(bool dirty);
  void setErrorMessage(std::optional<std::string> message);
  void reportSaveFailure(const files::FileResult& failure);

  ExpressionMappingProfileStore store_;
  double referenceDateNow() const { return time::secondsSinceReferenceDate(clock_.wallNow()); }

  const time::Clock& clock_;
  ExpressionMappingProfile profile_;
  ExpressionMappingProfile baseline_;
  bool isDirty_ = false;
  std::optional<std::string> errorMessage_;
  std::optional<std::filesystem::path> unreadablePath_;
  std::optional<std::filesystem::path> setAsidePath_;
};

}  // namespace kanvel

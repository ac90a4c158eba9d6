#pragma once

#include "pipeline/EmotionPatternTicker.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "pipeline/emotions/EmotionPatternError.h"
#include "pipeline/emotions/EmotionPatternProfile.h"
#include "platform/time/Clock.h"
#include "tracking/records/TrackingSnapshot.h"

namespace kanvel {

// Owns the user's emotion pattern for the life of the process: loads it, saves it after every
// change, keeps the renderer's bridge JSON current, keeps rule targets in line with the loaded
// avatar's expression names, and turns each tracking frame into per-rule live states.
// Main thread only.
class EmotionPatternController : public EmotionPatternTicker {
 public:
  static constexpr const char* kInitialBridgeJSON = R"({"enabled":true,"rules":[]})";

  // `clock` must outlive the controller. The tick gate reads its monotonic time, the file's time
  // stamps its wall time.
  EmotionPatternController(std::filesystem::path fileURL, const time::Clock& clock);
  EmotionPatternController(const EmotionPatternController&) = delete;
  EmotionPatternController& operator=(const EmotionPatternController&) = delete;

  const EmotionPatternProfile& profile() const { return profile_; }
  const std::string& bridgeJSON() const { return bridgeJSON_; }
  const std::vector<std::string>& modelExpressionNames() const { return modelExpressionNames_; }
  const std::optional<std::string>& lastImportError() const { return lastImportError_; }
  // The message of the last failed save of the profile file; cleared by the next successful save.
  const std::optional<std::string>& lastSaveError() const { return lastSaveError_; }
  // Not observable: it changes every frame. Readers poll it on their own timers.
  const std::map<std::string, EmotionRuleLiveState>& live() const { return live_; }
  // Monotonic seconds of the last evaluated tick; none before the first.
  std::optional<double> lastTickTime() const { return lastTickTime_; }
  const std::filesystem::path& fileURL() const { return fileURL_; }

  // A whole new profile notifies only when it differs; a change in place always notifies.
  sigc::signal<void()> signalProfileChanged;
  sigc::signal<void()> signalBridgeJSONChanged;
  sigc::signal<void()> signalModelExpressionNamesChanged;
  sigc::signal<void()> signalLastImportErrorChanged;
  sigc::signal<void()> signalLastSaveErrorChanged;

  // Advances the rules with this frame; evaluates at most once per 45 ms.
  void tick(const TrackingSnapshot& snapshot) override;

  // Retargets rules to the model's own spelling of their expressions, prunes and completes `live`,
  // and saves when a rule changed.
  void syncRules(const std::vector<std::string>& names);
  // Called each time the renderer reports a loaded model.
  void applyModelExpressions(const std::vector<std::string>& names);

  // Stamps the profile, rebuilds the bridge JSON and writes the file.
  void persist();

  // Editing commands. Rules and terms are found by id; an unknown rule id changes nothing.
  void updateRule(const EmotionRule& rule);
  void removeRule(const std::string& id);
  bool addRule(const std::string& expressionName);
  void addTerm(const std::string& ruleID, EmotionTriggerShape shape);
  void removeTerm(const std::string& ruleID, const std::string& termID);
  void moveRules(const std::set<size_t>& offsets, size_t destination);
  // Called with commit false while the user drags and with commit true on release.
  void setActivateThreshold(const std::string& ruleID, double value, bool commit);
  void setEnabled(bool value);
  void resetToDefaults();
  // Model expressions no rule aims at, sorted without regard to letter case.
  std::vector<std::string> availableExpressionsToAdd() const;

  // Import and export of profile files at locations the caller's file panels chose. Failures are
  // reported through `lastImportError`; a failed import changes nothing else.
  void importProfile(const std::filesystem::path& location);
  void applyImportedProfile(EmotionPatternProfile profile);
  bool exportProfile(const std::filesystem::path& location);

 private:
  void loadProfile();
  void refreshBridgeJSON();
  double referenceDateNow() const { return time::secondsSinceReferenceDate(clock_.wallNow()); }
  void writeProfileFile(const EmotionPatternProfile& stamped);
  bool setAsideUnreadableFile();
  bool retargetRules(const std::vector<std::string>& names);
  void completeLive();
  bool syncRulesReportingChange(const std::vector<std::string>& names);
  void saveAimedAtModel();
  void replaceProfile(EmotionPatternProfile profile);
  EmotionRule* findRule(const std::string& id);
  void setLastImportError(std::optional<std::string> message);
  void setLastSaveError(std::optional<std::string> message);

  std::filesystem::path fileURL_;
  const time::Clock& clock_;
  EmotionPatternProfile profile_;
  std::string bridgeJSON_ = kInitialBridgeJSON;
  std::vector<std::string> modelExpressionNames_;
  std::optional<std::string> lastImportError_;
  std::optional<std::string> lastSaveError_;
  std::map<std::string, EmotionRuleLiveState> live_;
  std::optional<double> lastTickTime_;
  // The profile file on disk could not be read; it is set aside before anything replaces it.
  bool unreadableFileOnDisk_ = false;
};

}  // namespace kanvel

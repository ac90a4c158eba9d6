#pragma once

#include "editors/emotion/EmotionCalibrationWizard.h"
#include "pipeline/emotions/EmotionPatternController.h"
#include "settings/ScopedConnection.h"
#include "settings/StoredSetting.h"
#include "shell/SidePanelSessionState.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <sigc++/signal.h>
#include <string>
#include <vector>

namespace kanvel {

// The emotion-pattern editor's behaviour without a widget: which popover, dialog or sheet is open,
// and every user action turned into one call of the engine. It holds no rule across an edit: each
// action looks its rule up by id in the engine's current profile. Main thread only.
class EmotionPatternPanelPresenter {
 public:
  // `useModeRaw`: the stored use mode ("app.useMode"), which decides where expressions come from.
  EmotionPatternPanelPresenter(EmotionPatternController& emotionPatterns, SidePanelSessionState& panelSession,
                               StoredSetting<std::string>& useModeRaw);
  // Leaving the screen never leaves the side panel's rebuild held off.
  ~EmotionPatternPanelPresenter();
  EmotionPatternPanelPresenter(const EmotionPatternPanelPresenter&) = delete;
  EmotionPatternPanelPresenter& operator=(const EmotionPatternPanelPresenter&) = delete;

  EmotionPatternController& emotionPatterns() const { return emotionPatterns_; }
  SidePanelSessionState& panelSession() const { return panelSession_; }

  // View-local state.
  const std::optional<std::string>& addTermRuleID() const { return addTermRuleID_; }
  bool showTermPicker() const { return showTermPicker_; }
  bool showAddExpressionPicker() const { return showAddExpressionPicker_; }
  const std::optional<std::string>& calibrateRuleID() const { return calibrateRuleID_; }
  const std::optional<std::string>& pendingDeleteRuleID() const { return pendingDeleteRuleID_; }
  bool showDeleteConfirm() const { return showDeleteConfirm_; }
  bool showResetConfirm() const { return showResetConfirm_; }
  // Any of the above changed.
  sigc::signal<void()> signalStateChanged;

  // Header.
  void setProfileEnabled(bool enabled);
  // The loaded avatar's expressions without a rule. Only the avatar that Dudadu Zivode renders has
  // expressions: in Face Link there are none to add, whatever an earlier avatar offered.
  std::vector<std::string> expressionsToAdd() const;
  bool canAddExpression() const { return !expressionsToAdd().empty(); }
  void setShowAddExpressionPicker(bool shown);
  void addExpression(const std::string& name);
  // Resetting throws every rule away, so it waits for a confirmation like deleting one rule does.
  void requestReset();
  void confirmReset();
  void cancelReset();
  void exportTo(const std::filesystem::path& location);
  // Refuses a file that is not an emotion pattern with the engine's message, keeping the rules.
  void importFrom(const std::filesystem::path& location);
  // "emotion.pattern.import_failed" with the engine's message; none when there is nothing to show.
  std::optional<std::string> importErrorText() const;
  // The key of what the list says while no expression is known, none once they are: only the avatar
  // that Dudadu Zivode renders has expressions, so in Face Link none will ever come (the list says
  // so and keeps the rules), while in Dudadu Zivode they arrive once the avatar has loaded.
  std::optional<std::string> modelNoticeKey() const;
  // The notice may have changed (the use mode or the known expressions did).
  sigc::signal<void()> signalModelNoticeChanged;

  // Rule cards.
  std::optional<size_t> indexOf(const std::string& ruleID) const;
  bool canMoveUp(const std::string& ruleID) const;
  bool canMoveDown(const std::string& ruleID) const;
  void moveRule(const std::string& ruleID, int direction);
  bool isExpanded(const std::string& ruleID) const;
  void toggleExpanded(const std::string& ruleID);
  void setThreshold(const std::string& ruleID, double value, bool commit);
  // Writes one field into the engine's current rule; a rule that no longer exists is left alone.
  void updateRuleField(const std::string& ruleID, const std::function<void(EmotionRule&)>& set);
  const EmotionRule* currentRule(const std::string& ruleID) const;

  // Terms.
  void openTermPicker(const std::string& ruleID);
  void pickTerm(EmotionTriggerShape shape);
  void dismissTermPicker();
  void removeTerm(const std::string& ruleID, const std::string& termID);

  // Deleting.
  void requestDelete(const std::string& ruleID);
  std::string deleteConfirmMessage() const;
  void confirmDelete();
  void cancelDelete();

  // Calibrating.
  void beginCalibration(const std::string& ruleID);
  // The rule the sheet shows; none while no sheet is open or its rule has gone.
  const EmotionRule* calibratingRule() const;
  void saveCalibration(const EmotionCalibrationResult& result);
  void cancelCalibration();

 private:
  bool rendersAvatar() const;
  void stateChanged();
  void syncRemountBlock();
  void profileChanged();

  EmotionPatternController& emotionPatterns_;
  SidePanelSessionState& panelSession_;
  StoredSetting<std::string>& useModeRaw_;
  std::optional<std::string> addTermRuleID_;
  bool showTermPicker_ = false;
  bool showAddExpressionPicker_ = false;
  std::optional<std::string> calibrateRuleID_;
  std::optional<std::string> pendingDeleteRuleID_;
  bool showDeleteConfirm_ = false;
  bool showResetConfirm_ = false;
  ScopedConnection profileConnection_;
  ScopedConnection useModeConnection_;
};

}  // namespace kanvel

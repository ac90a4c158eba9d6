/*
 * Turns each user action into at most a few engine calls and tracks which popover, dialog or sheet
 * is open. Rule data stays in the engine's profile and is looked up by id for each action, while
 * expansion lives in the shared panel session. Changes to the open-state fields end in
 * stateChanged(), which updates the rebuild block before it tells the view. In the other
 * direction, a profile change from the engine can close the calibration sheet, and a use mode
 * change makes the view ask for its notice again.
 */
#include "editors/emotion/EmotionPatternPanelPresenter.h"

#include "editors/emotion/EmotionEditorLabels.h"
#include "settings/L10n.h"
#include "settings/ToggleMember.h"

#include <algorithm>

namespace kanvel {

EmotionPatternPanelPresenter::EmotionPatternPanelPresenter(EmotionPatternController& emotionPatterns,
                                                           SidePanelSessionState& panelSession,
                                                           StoredSetting<std::string>& useModeRaw)
    : emotionPatterns_(emotionPatterns), panelSession_(panelSession), useModeRaw_(useModeRaw) {
  // Both lambdas capture this, so the connections must not outlive the presenter.
  profileConnection_ = emotionPatterns_.signalProfileChanged.connect([this] { profileChanged(); });
  useModeConnection_ = useModeRaw_.signalChanged.connect([this](const std::string&) { signalModelNoticeChanged.emit(); });
}

// An exact match: every other stored value, an empty one included, counts as a mode without
// expressions.
bool EmotionPatternPanelPresenter::rendersAvatar() const { return useModeRaw_.get() == "avatarStudio"; }

// The engine keeps the last avatar's names after its stage is gone, so the mode decides first.
std::optional<std::string> EmotionPatternPanelPresenter::modelNoticeKey() const {
  if (!rendersAvatar()) return "emotion.pattern.needs_avatar_mode";
  if (!emotionPatterns_.modelExpressionNames().empty()) return std::nullopt;
  return "emotion.pattern.waiting_model";
}

std::vector<std::string> EmotionPatternPanelPresenter::expressionsToAdd() const {
  if (!rendersAvatar()) return {};
  return emotionPatterns_.availableExpressionsToAdd();
}

// Clears the flag directly instead of calling stateChanged(). In EmotionPatternPanel the presenter
// is the first member, so the widgets declared after it are already destroyed here and must not be
// signalled.
EmotionPatternPanelPresenter::~EmotionPatternPanelPresenter() { panelSession_.blocksRemount = false; }

void EmotionPatternPanelPresenter::stateChanged() {
  // The block is set before the signal, so handlers already see the value that matches the new
  // state.
  syncRemountBlock();
  signalStateChanged.emit();
}

void EmotionPatternPanelPresenter::syncRemountBlock() {
  // Recomputed from all five conditions rather than switched on and off, so closing one popover
  // does not release the block while, say, the calibration sheet is still open.
  panelSession_.blocksRemount = showTermPicker_ || showAddExpressionPicker_ || showDeleteConfirm_ ||
                                showResetConfirm_ || calibrateRuleID_.has_value();
}

void EmotionPatternPanelPresenter::profileChanged() {
  // The sheet of a rule that a reset or a load took away closes by itself.
  if (calibrateRuleID_ && !currentRule(*calibrateRuleID_)) {
    // Cleared before stateChanged(), which would otherwise compute the block as if the sheet were
    // still open.
    calibrateRuleID_.reset();
    stateChanged();
  }
}

void EmotionPatternPanelPresenter::setProfileEnabled(bool enabled) {
  // Setting a toggle to the value already stored ends here and causes no engine call.
  if (emotionPatterns_.profile().enabled == enabled) return;
  emotionPatterns_.setEnabled(enabled);
}

void EmotionPatternPanelPresenter::setShowAddExpressionPicker(bool shown) {
  if (showAddExpressionPicker_ == shown) return;
  showAddExpressionPicker_ = shown;
  stateChanged();
}

void EmotionPatternPanelPresenter::addExpression(const std::string& name) {
  // The mode is checked again because it can change while the picker is open. The picker closes
  // either way.
  if (rendersAvatar()) emotionPatterns_.addRule(name);
  setShowAddExpressionPicker(false);
}

void EmotionPatternPanelPresenter::requestReset() {
  showResetConfirm_ = true;
  stateChanged();
}

void EmotionPatternPanelPresenter::confirmReset() {
  // The flag drops before the engine call, so anything that reads the state during the reset sees
  // the dialog as closed.
  showResetConfirm_ = false;
  emotionPatterns_.resetToDefaults();
  stateChanged();
}

void EmotionPatternPanelPresenter::cancelReset() {
  showResetConfirm_ = false;
  stateChanged();
}

void EmotionPatternPanelPresenter::exportTo(const std::filesystem::path& location) {
  emotionPatterns_.exportProfile(location);
}

void EmotionPatternPanelPresenter::importFrom(const std::filesystem::path& location) {
  emotionPatterns_.importProfile(location);
}

std::optional<std::string> EmotionPatternPanelPresenter::importErrorText() const {
  const auto& error = emotionPatterns_.lastImportError();
  // A missing error and an empty message both count as nothing to show.
  if (!error || error->empty()) return std::nullopt;
  return L10n::t("emotion.pattern.import_failed", *error);
}

// Ids are compared one by one and the first match wins. An unknown id gives no index, which makes
// both move checks false and leaves moveRule() without effect.
std::optional<size_t> EmotionPatternPanelPresenter::indexOf(const std::string& ruleID) const {
  const auto& rules = emotionPatterns_.profile().rules;
  const auto found = std::find_if(rules.begin(), rules.end(), [&ruleID](const EmotionRule& rule) { return rule.id == ruleID; });
  if (found == rules.end()) return std::nullopt;
  return static_cast<size_t>(found - rules.begin());
}

bool EmotionPatternPanelPresenter::canMoveUp(const std::string& ruleID) const {
  const auto index = indexOf(ruleID);
  return index && *index > 0;
}

bool EmotionPatternPanelPresenter::canMoveDown(const std::string& ruleID) const {
  const auto index = indexOf(ruleID);
  // Adding one to the index avoids subtracting from an unsigned size. With three rules, index 1
  // gives 2 < 3 and may move, index 2 gives 3 < 3 and may not.
  return index && *index + 1 < emotionPatterns_.profile().rules.size();
}

void EmotionPatternPanelPresenter::moveRule(const std::string& ruleID, int direction) {
  const auto index = indexOf(ruleID);
  if (!index) return;
  // Signed arithmetic lets the first rule moved up become -1 and be refused, where an unsigned
  // index would wrap round to a huge value.
  const auto target = static_cast<std::ptrdiff_t>(*index) + direction;
  if (target < 0 || target >= static_cast<std::ptrdiff_t>(emotionPatterns_.profile().rules.size())) return;
  // The destination is an insertion offset counted before the move: one place down lands after
  // the next rule.
  const auto destination = static_cast<size_t>(direction < 0 ? target : target + 1);
  // With rules A, B, C, moving A down has target 1 and destination 2, so A lands between B and C.
  // Moving C up has target 1 and destination 1, so C lands before B.
  emotionPatterns_.moveRules({*index}, destination);
}

bool EmotionPatternPanelPresenter::isExpanded(const std::string& ruleID) const {
  return panelSession_.emotionExpandedRuleIDs.get().count(ruleID) > 0;
}

void EmotionPatternPanelPresenter::toggleExpanded(const std::string& ruleID) {
  toggleMember(panelSession_.emotionExpandedRuleIDs, ruleID);
}

// The rule card passes commit as false for each change while the bar is being adjusted and as true
// for the final value.
void EmotionPatternPanelPresenter::setThreshold(const std::string& ruleID, double value, bool commit) {
  emotionPatterns_.setActivateThreshold(ruleID, value, commit);
}

// The pointer leads into the engine's rule list, so use it at once and do not keep it across an
// edit.
const EmotionRule* EmotionPatternPanelPresenter::currentRule(const std::string& ruleID) const {
  const auto index = indexOf(ruleID);
  return index ? &emotionPatterns_.profile().rules[*index] : nullptr;
}

void EmotionPatternPanelPresenter::updateRuleField(const std::string& ruleID, const std::function<void(EmotionRule&)>& set) {
  const EmotionRule* current = currentRule(ruleID);
  if (!current) return;
  // The callback changes a copy, and the whole rule then goes back through updateRule(). The other
  // fields are therefore the current ones, not those a card was built with.
  EmotionRule copy = *current;
  set(copy);
  emotionPatterns_.updateRule(copy);
}

void EmotionPatternPanelPresenter::openTermPicker(const std::string& ruleID) {
  addTermRuleID_ = ruleID;
  showTermPicker_ = true;
  stateChanged();
}

void EmotionPatternPanelPresenter::pickTerm(EmotionTriggerShape shape) {
  if (addTermRuleID_) emotionPatterns_.addTerm(*addTermRuleID_, shape);
  showTermPicker_ = false;
  addTermRuleID_.reset();
  stateChanged();
}

// The rule id is kept here, so a pickTerm() that arrives after the popover has closed still knows
// its rule.
void EmotionPatternPanelPresenter::dismissTermPicker() {
  if (!showTermPicker_) return;
  showTermPicker_ = false;
  stateChanged();
}

void EmotionPatternPanelPresenter::removeTerm(const std::string& ruleID, const std::string& termID) {
  emotionPatterns_.removeTerm(ruleID, termID);
}

void EmotionPatternPanelPresenter::requestDelete(const std::string& ruleID) {
  pendingDeleteRuleID_ = ruleID;
  showDeleteConfirm_ = true;
  stateChanged();
}

std::string EmotionPatternPanelPresenter::deleteConfirmMessage() const {
  const EmotionRule* rule = pendingDeleteRuleID_ ? currentRule(*pendingDeleteRuleID_) : nullptr;
  // If the rule has gone in the meantime, the message is built with an empty title.
  return L10n::t("emotion.pattern.delete_confirm.message", rule ? EmotionEditorLabels::ruleTitle(rule->displayName) : std::string());
}

void EmotionPatternPanelPresenter::confirmDelete() {
  if (pendingDeleteRuleID_) {
    // A copy, so the id stays usable below even if something run by removeRule() clears the
    // pending one.
    const std::string id = *pendingDeleteRuleID_;
    emotionPatterns_.removeRule(id);
    // The set is copied, changed and assigned back as a whole. Without this the session would keep
    // the ids of deleted rules.
    auto expanded = panelSession_.emotionExpandedRuleIDs.get();
    expanded.erase(id);
    panelSession_.emotionExpandedRuleIDs = expanded;
  }
  // Confirming and cancelling share this closing step, which also runs when no rule was pending.
  cancelDelete();
}

void EmotionPatternPanelPresenter::cancelDelete() {
  pendingDeleteRuleID_.reset();
  showDeleteConfirm_ = false;
  stateChanged();
}

void EmotionPatternPanelPresenter::beginCalibration(const std::string& ruleID) {
  calibrateRuleID_ = ruleID;
  stateChanged();
}

const EmotionRule* EmotionPatternPanelPresenter::calibratingRule() const {
  return calibrateRuleID_ ? currentRule(*calibrateRuleID_) : nullptr;
}

void EmotionPatternPanelPresenter::saveCalibration(const EmotionCalibrationResult& result) {
  // Applied to the rule as it stands now, not as it stood when the sheet opened.
  if (const EmotionRule* current = calibratingRule()) emotionPatterns_.updateRule(result.appliedTo(*current));
  cancelCalibration();
}

void EmotionPatternPanelPresenter::cancelCalibration() {
  // A second close request, or one that follows profileChanged() closing the sheet, emits nothing.
  if (!calibrateRuleID_) return;
  calibrateRuleID_.reset();
  stateChanged();
}

}  // namespace kanvel

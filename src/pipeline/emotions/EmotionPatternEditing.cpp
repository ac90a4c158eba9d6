// The editing commands, import and export of EmotionPatternController.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "pipeline/emotions/EmotionPatternController.h"
#include "pipeline/emotions/EmotionPatternDefaults.h"
#include "pipeline/emotions/EmotionPatternProfileStore.h"
#include "pipeline/emotions/EmotionText.h"
#include "platform/log/Log.h"
#include "platform/text/BoundedJSON.h"
#include "tracking/records/FaceKitBlendshapeUtil.h"
#include "tracking/records/LocalizedStandardCompare.h"

namespace kanvel {
namespace {

// Edited thresholds stay within 0.1 to 0.9, inside the 0.05 to 0.95 that evaluateRule allows, so
// the value set here is the one that takes effect.
constexpr double kEditMinimumThreshold = 0.1;
constexpr double kEditMaximumThreshold = 0.9;

double clampedForEditing(double threshold) {
  return std::clamp(threshold, kEditMinimumThreshold, kEditMaximumThreshold);
}

// Lenient reading exists so that older and hand-edited pattern files keep working; it must not
// turn an unrelated JSON file (another application's mapping, say) into the default pattern.
bool looksLikeEmotionPattern(std::string_view text) {
  const auto parsed = json_text::parseBounded(text);
  if (!parsed.value || !parsed.value->is_object()) return true;  // not JSON or not an object: the decoder reports it
  const nlohmann::json& document = *parsed.value;
  // An empty object is the smallest pattern file: every key takes its default.
  if (document.empty()) return true;
  // Kanvel's other documents share the envelope keys (format, formatVersion, updatedAt); their
  // format names them as what they are.
  const auto format = document.find("format");
  // A format that is present but not a string does not decide the matter; the key check below
  // does.
  if (format != document.end() && format->is_string() && format->get<std::string>() != EmotionPatternProfile::kFormat) {
    return false;
  }
  // One known key is enough, so a partial or hand-written file without a format still passes.
  const auto keys = EmotionPatternProfile::fileKeys();
  return std::any_of(keys.begin(), keys.end(), [&document](std::string_view key) {
    return document.contains(std::string(key));
  });
}

// Rule ids key the live states and every command; a file that repeats one would leave two rules
// sharing one live state, so later repeats get ids of their own.
void giveRepeatedRuleIdsFreshOnes(EmotionPatternProfile& profile) {
  // The first rule with an id keeps it, and with it any live state under that id: a, a, b becomes
  // a, a fresh id, b.
  std::unordered_set<std::string> seen;
  for (auto& rule : profile.rules) {
    if (!seen.insert(rule.id).second) {
      rule.id = EmotionPatternDefaults::makeUUIDText();
      seen.insert(rule.id);
    }
  }
}

}  // namespace

// Returns a pointer into profile_.rules, or null for an unknown id. Adding, removing or replacing
// rules invalidates it, so use it before such a change.
EmotionRule* EmotionPatternController::findRule(const std::string& id) {
  const auto found =
      std::find_if(profile_.rules.begin(), profile_.rules.end(), [&id](const EmotionRule& rule) { return rule.id == id; });
  return found != profile_.rules.end() ? &*found : nullptr;
}

// Last step after the whole profile was replaced: the rules are aimed at the loaded model if its
// names are known, and the file is written once either way.
void EmotionPatternController::saveAimedAtModel() {
  // A synchronisation that retargets a rule saves on its own; otherwise save here, once.
  const bool saved = !modelExpressionNames_.empty() && syncRulesReportingChange(modelExpressionNames_);
  if (!saved) persist();
}

// Neither touches live_ nor saves. The caller has to rebuild the live states from the new rules
// and then call saveAimedAtModel.
void EmotionPatternController::replaceProfile(EmotionPatternProfile profile) {
  if (profile == profile_) return;
  profile_ = std::move(profile);
  signalProfileChanged.emit();
}

// Replaces the whole rule, so the caller passes a complete copy with its edits. The live state
// stays, and a running fade goes on from its current weight under the new settings.
void EmotionPatternController::updateRule(const EmotionRule& rule) {
  EmotionRule* existing = findRule(rule.id);
  if (!existing) return;
  *existing = rule;
  existing->activateThreshold = clampedForEditing(rule.activateThreshold);
  signalProfileChanged.emit();
  persist();
}

void EmotionPatternController::removeRule(const std::string& id) {
  // An unknown id returns here, before any signal or write.
  if (!findRule(id)) return;
  std::erase_if(profile_.rules, [&id](const EmotionRule& rule) { return rule.id == id; });
  live_.erase(id);
  signalProfileChanged.emit();
  persist();
}

// Returns false for a blank name or one that a rule already aims at, ignoring case. The model's
// own spelling is taken where it has one: " joy " becomes "Joy", which is refused if a rule aims
// at "JOY".
bool EmotionPatternController::addRule(const std::string& expressionName) {
  const std::string trimmed(FaceKitBlendshapeUtil::trimmedWhitespace(expressionName));
  if (trimmed.empty()) return false;
  const std::string lower = emotion_text::lowercased(trimmed);
  std::string name = trimmed;
  for (const auto& modelName : modelExpressionNames_) {
    if (emotion_text::lowercased(modelName) == lower) {
      name = modelName;
      break;
    }
  }
  const std::string nameLower = emotion_text::lowercased(name);
  const bool taken = std::any_of(profile_.rules.begin(), profile_.rules.end(), [&nameLower](const EmotionRule& rule) {
    return emotion_text::lowercased(rule.targetPreset) == nameLower;
  });
  if (taken) return false;
  EmotionRule rule = EmotionPatternDefaults::makeRule(name);
  // The id is read here because the next statement moves the rule away.
  live_[rule.id] = {};
  profile_.rules.push_back(std::move(rule));
  signalProfileChanged.emit();
  persist();
  return true;
}

void EmotionPatternController::addTerm(const std::string& ruleID, EmotionTriggerShape shape) {
  EmotionRule* rule = findRule(ruleID);
  if (!rule) return;
  // Keeps a shape from being added twice to one rule; a repeat changes nothing and is not saved.
  const bool present =
      std::any_of(rule->terms.begin(), rule->terms.end(), [shape](const EmotionTerm& term) { return term.shape == shape; });
  if (present) return;
  rule->terms.push_back({EmotionPatternDefaults::makeUUIDText(), shape});
  signalProfileChanged.emit();
  persist();
}

void EmotionPatternController::removeTerm(const std::string& ruleID, const std::string& termID) {
  EmotionRule* rule = findRule(ruleID);
  if (!rule) return;
  // Removing the last term leaves the rule in the list with no terms, and evaluateRule then skips
  // its scoring.
  std::erase_if(rule->terms, [&termID](const EmotionTerm& term) { return term.id == termID; });
  signalProfileChanged.emit();
  persist();
}

// The destination is an index into the list before the move. With A B C D, offset 0 and
// destination 3, the result is B C A D. The moved rules keep their order among themselves, offsets
// past the end are ignored and a destination past the end means the end. The new order also
// changes which rule tick prefers.
void EmotionPatternController::moveRules(const std::set<size_t>& offsets, size_t destination) {
  auto& rules = profile_.rules;
  destination = std::min(destination, rules.size());
  std::vector<EmotionRule> moved;
  std::vector<EmotionRule> kept;
  size_t insertAt = 0;
  for (size_t i = 0; i < rules.size(); ++i) {
    if (offsets.count(i)) {
      moved.push_back(std::move(rules[i]));
    } else {
      // Counts the rules that stay and stand before the destination. In the example B and C count,
      // so A goes in at index 2 of B C D.
      if (i < destination) ++insertAt;
      kept.push_back(std::move(rules[i]));
    }
  }
  kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(insertAt), std::make_move_iterator(moved.begin()),
              std::make_move_iterator(moved.end()));
  rules = std::move(kept);
  signalProfileChanged.emit();
  persist();
}

void EmotionPatternController::setActivateThreshold(const std::string& ruleID, double value, bool commit) {
  EmotionRule* rule = findRule(ruleID);
  if (!rule) return;
  const double clamped = clampedForEditing(value);
  // While dragging, an unchanged value is ignored. On release it must go through, because the last
  // drag step has usually stored the same value already without saving it.
  if (std::fabs(rule->activateThreshold - clamped) < 0.000001 && !commit) return;
  rule->activateThreshold = clamped;
  signalProfileChanged.emit();
  // Drag steps change the threshold that tick reads but leave the file and the bridge JSON alone
  // until release.
  if (commit) persist();
}

void EmotionPatternController::setEnabled(bool value) {
  profile_.enabled = value;
  signalProfileChanged.emit();
  persist();
}

// The default rules come with fresh ids, so the old live states are dropped and fades start from
// zero. Saving then aims the rules at the model, turning "happy" into "Joy" where the model uses
// that name.
void EmotionPatternController::resetToDefaults() {
  replaceProfile(EmotionPatternDefaults::defaultProfile(referenceDateNow()));
  live_.clear();
  for (const auto& rule : profile_.rules) live_[rule.id] = {};
  saveAimedAtModel();
}

std::vector<std::string> EmotionPatternController::availableExpressionsToAdd() const {
  std::unordered_set<std::string> targets;
  // Targets and model names are both lower-cased, so a rule aimed at "happy" also hides "Happy"
  // from the list.
  for (const auto& rule : profile_.rules) targets.insert(emotion_text::lowercased(rule.targetPreset));
  std::vector<std::pair<std::string, std::string>> offered;  // folded key, name
  for (const auto& name : modelExpressionNames_) {
    if (!targets.count(emotion_text::lowercased(name))) offered.emplace_back(emotion_text::caseFolded(name), name);
  }
  // The stable sort leaves names whose folded keys compare equal in the model's order.
  std::stable_sort(offered.begin(), offered.end(),
                   [](const auto& a, const auto& b) { return localizedStandardCompare(a.first, b.first) < 0; });
  std::vector<std::string> names;
  names.reserve(offered.size());
  for (auto& entry : offered) names.push_back(std::move(entry.second));
  return names;
}

// Reading, recognising and decoding all come before the profile is touched, and each failure
// returns with its own message. The old error is cleared after the import is applied; a failure to
// save the imported pattern is reported through lastSaveError_ instead.
void EmotionPatternController::importProfile(const std::filesystem::path& location) {
  std::string contents;
  if (const auto failure = EmotionPatternProfileStore::readFile(location, contents)) {
    setLastImportError(failure->localizedDescription());
    return;
  }
  using Kind = EmotionPatternError::Kind;
  if (!looksLikeEmotionPattern(contents)) {
    setLastImportError(EmotionPatternError{Kind::notAnEmotionPattern, location, {}}.localizedDescription());
    return;
  }
  std::string problem;
  auto decoded = EmotionPatternProfile::fromJSON(contents, referenceDateNow(), &problem);
  if (!decoded) {
    log::info("emotions", "refused to import " + location.string() + ": " + problem);
    setLastImportError(EmotionPatternError{Kind::dataCorrupted, location, problem}.localizedDescription());
    return;
  }
  applyImportedProfile(std::move(*decoded));
  setLastImportError(std::nullopt);
}

void EmotionPatternController::applyImportedProfile(EmotionPatternProfile profile) {
  profile.formatVersion = EmotionPatternProfile::kFormatVersion;
  // Must come before the live states are rebuilt below, which expects one rule per id.
  giveRepeatedRuleIdsFreshOnes(profile);
  replaceProfile(std::move(profile));
  std::map<std::string, EmotionRuleLiveState> rebuilt;
  for (const auto& rule : profile_.rules) {
    const auto found = live_.find(rule.id);
    // A rule whose id was already known keeps its state, so importing a variant of the current
    // pattern does not interrupt an expression; other rules start blank.
    rebuilt[rule.id] = found != live_.end() ? found->second : EmotionRuleLiveState{};
  }
  live_ = std::move(rebuilt);
  saveAimedAtModel();
}

bool EmotionPatternController::exportProfile(const std::filesystem::path& location) {
  // The new time stamp goes into a copy, so exporting leaves the running profile as it is.
  EmotionPatternProfile copy = profile_;
  copy.updatedAt = referenceDateNow();
  copy.formatVersion = EmotionPatternProfile::kFormatVersion;
  // A document the user hands on, unlike the private profile file.
  if (const auto failure = EmotionPatternProfileStore::writeProfile(location, copy, 0644)) {
    setLastImportError(failure->localizedDescription());
    return false;
  }
  setLastImportError(std::nullopt);
  return true;
}

}  // namespace kanvel

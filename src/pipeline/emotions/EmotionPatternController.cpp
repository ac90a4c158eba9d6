/*
 * Loads and saves the emotion pattern and turns tracking frames into a weight per rule. The
 * constructor reads the file first, because the live states and the bridge JSON are both derived
 * from the profile. tick scores the rules against a frame, ramps their weights and lets one winner
 * keep its weight. When a model's expression names arrive, retargetRules rewrites rule targets,
 * completeLive matches the live map to the rule ids, and persist publishes and writes the result.
 * Rule ids tie profile_ to live_, so code that replaces rules must bring live_ in line too.
 */
#include "pipeline/emotions/EmotionPatternController.h"

#include <algorithm>
#include <unordered_map>

#include "pipeline/emotions/EmotionPatternDefaults.h"
#include "pipeline/emotions/EmotionPatternEval.h"
#include "pipeline/emotions/EmotionPatternProfileStore.h"
#include "pipeline/emotions/EmotionText.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/DocumentFile.h"
#include "platform/log/Log.h"

namespace kanvel {
namespace {

constexpr const char* kLogCategory = "emotions";
// Seconds that must pass between evaluated ticks; at 60 frames a second about every third frame is
// evaluated.
constexpr double kTickInterval = 0.045;
constexpr double kFirstTickDelta = 0.1;
constexpr double kMinimumDelta = 0.001;
constexpr double kMaximumDelta = 0.05;
constexpr double kWeightFloor = 0.0001;

// Among names that differ only in letter case, one beginning in lower case wins over one beginning
// in upper case; otherwise the first one listed wins.
bool prefersOver(const std::string& candidate, const std::string& stored) {
  auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
  return !stored.empty() && !candidate.empty() && isUpper(stored.front()) && isLower(candidate.front());
}

// Keeps one name per key: "Happy" followed by "happy" ends on "happy", and so does the reverse
// order. In the canonical map the names may differ in more than case, so "Joy" also gives way to
// "happy".
void insertPreferring(std::unordered_map<std::string, std::string>& map, std::string key, const std::string& name) {
  const auto [it, inserted] = map.try_emplace(std::move(key), name);
  if (!inserted && prefersOver(name, it->second)) it->second = name;
}

double rampedWeight(const EmotionRule& rule, double weight, double target, double dt) {
  if (rule.isBinary && rule.enterDurationSec <= 0 && rule.exitDurationSec <= 0) return target;
  auto step = [dt](double duration) {
    const double d = std::max(duration, 0.0);
    // A zero, negative or tiny duration finishes the fade in one step and avoids dividing by zero.
    return d > 0.000001 ? dt / d : 1.0;
  };
  if (target > weight) return std::min(weight + step(rule.enterDurationSec), target);
  if (target < weight) return std::max(weight - step(rule.exitDurationSec), target);
  return weight;
}

EmotionRuleLiveState evaluateRule(const EmotionRule& rule, const EmotionRuleLiveState& prev,
                                  const EmotionPatternEval::NormalizedBlendshapes& blendshapes, double dt) {
  EmotionRuleLiveState next;
  if (rule.enabled && !rule.terms.empty()) {
    double raw = 1.0;
    for (const auto& term : rule.terms) {
      const double score = blendshapes.termScore(term);
      next.termScores[term.id] = score;
      // The weakest term decides, so a rule needs all its terms together: scores of 0.8 and 0.3
      // give 0.3, which misses a threshold of 0.35.
      raw = std::min(raw, score);
    }
    next.raw = raw;
  }
  const double threshold = std::clamp(rule.activateThreshold, 0.05, 0.95);
  // An active rule is released slightly below its threshold, so a score hovering there does not
  // flicker: 0.35 activates and 0.33 still holds. The floor of 0.05 keeps a score of 0 from
  // holding a rule.
  const double release = std::max(threshold - 0.02, 0.05);
  next.active = prev.active ? next.raw >= release : next.raw >= threshold;
  const double target = next.active && rule.enabled ? 1.0 : 0.0;
  next.weight = rampedWeight(rule, prev.weight, target, dt);
  // Ends a fade at exactly zero, so a tiny remainder cannot keep the rule in the running as a
  // fading winner.
  if (next.weight < kWeightFloor) next.weight = 0;
  return next;
}

}  // namespace

EmotionPatternController::EmotionPatternController(std::filesystem::path fileURL,
                                                   const time::Clock& clock)
    : fileURL_(std::move(fileURL)), clock_(clock) {
  loadProfile();
  for (const auto& rule : profile_.rules) live_[rule.id] = {};
  refreshBridgeJSON();
}

void EmotionPatternController::loadProfile() {
  const double now = referenceDateNow();
  const auto document = files::readDocument(fileURL_);
  // A missing file is the normal first start: the defaults are written right away. Any other read
  // error goes on to the warning below and leaves the file alone.
  if (!document.ok() && document.error().kind == files::DocumentError::missing) {
    profile_ = EmotionPatternDefaults::defaultProfile(now);
    writeProfileFile(profile_);
    return;
  }
  std::string problem = document.ok() ? std::string() : document.error().message;
  std::optional<EmotionPatternProfile> decoded;
  if (document.ok()) decoded = EmotionPatternProfile::fromDocument(document.value(), now, &problem);
  if (decoded) {
    profile_ = std::move(*decoded);
    return;
  }
  // Kept in place until the first save, which sets it aside first: a file from a later version or
  // one the user is mending by hand survives a start that never changes the pattern.
  log::warning(kLogCategory, "unreadable emotion pattern " + fileURL_.string() + " (" +
                                 problem + "); running on the defaults");
  unreadableFileOnDisk_ = true;
  profile_ = EmotionPatternDefaults::defaultProfile(now);
}

// Listeners and the bridge are updated before the write, so an edit stays in effect for this
// session even if saving fails; the failure shows up in lastSaveError_.
void EmotionPatternController::persist() {
  profile_.updatedAt = referenceDateNow();
  profile_.formatVersion = EmotionPatternProfile::kFormatVersion;
  signalProfileChanged.emit();
  refreshBridgeJSON();
  EmotionPatternProfile stamped = profile_;
  stamped.updatedAt = referenceDateNow();
  writeProfileFile(stamped);
}

void EmotionPatternController::refreshBridgeJSON() {
  auto text = profile_.bridgeJSONText();
  // If no text could be produced, the previous JSON stays in use; unchanged text sends no signal.
  if (!text || *text == bridgeJSON_) return;
  bridgeJSON_ = std::move(*text);
  signalBridgeJSONChanged.emit();
}

void EmotionPatternController::writeProfileFile(const EmotionPatternProfile& stamped) {
  // The unreadable file must be out of the way before the write below replaces it. If it cannot be
  // moved, nothing is written and the flag stays set, so the next save tries again.
  if (unreadableFileOnDisk_ && !setAsideUnreadableFile()) {
    setLastSaveError(EmotionPatternError{EmotionPatternError::Kind::unreadableFileKept, fileURL_, {}}
                         .localizedDescription());
    return;
  }
  if (const auto failure = EmotionPatternProfileStore::writeProfile(fileURL_, stamped)) {
    log::warning(kLogCategory, "could not save the emotion pattern: " + failure->detail);
    setLastSaveError(failure->localizedDescription());
    return;
  }
  setLastSaveError(std::nullopt);
}

bool EmotionPatternController::setAsideUnreadableFile() {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as a file to
  // set aside.
  const auto status = std::filesystem::symlink_status(fileURL_, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    unreadableFileOnDisk_ = false;  // gone already (the user removed it): nothing left to keep
    return true;
  }
  const auto keptAt = files::moveAside(fileURL_);
  if (!keptAt) {
    log::error(kLogCategory, "could not set aside the unreadable " + fileURL_.string() + "; it is not replaced");
    return false;
  }
  log::warning(kLogCategory, "kept the unreadable emotion pattern as " + keptAt->string());
  unreadableFileOnDisk_ = false;
  return true;
}

void EmotionPatternController::tick(const TrackingSnapshot& snapshot) {
  // The gate runs on monotonic time, deliberately not on the wall clock: a wall clock set back would
  // skip every tick until it caught up with the last one again, freezing the expressions.
  const double now = time::seconds(clock_.monotonicNow());
  if (lastTickTime_ && now - *lastTickTime_ < kTickInterval) return;
  double dt = kFirstTickDelta;
  if (lastTickTime_) {
    const double elapsed = now - *lastTickTime_;
    dt = elapsed < kMinimumDelta ? kMinimumDelta : std::min(elapsed, kMaximumDelta);
  }
  lastTickTime_ = now;

  if (!profile_.enabled) {
    // Clearing the states while the pattern is off makes rules start from zero when it is switched
    // on again.
    for (const auto& rule : profile_.rules) live_[rule.id] = {};
    return;
  }

  const EmotionPatternEval::NormalizedBlendshapes blendshapes(snapshot);
  for (const auto& rule : profile_.rules) {
    const auto found = live_.find(rule.id);
    const EmotionRuleLiveState prev = found != live_.end() ? found->second : EmotionRuleLiveState{};
    live_[rule.id] = evaluateRule(rule, prev, blendshapes, dt);
  }

  // One winner: an active rule takes precedence over one that is still fading out.
  const EmotionRule* winner = nullptr;
  // List order is priority: of several active rules the first one in the profile wins.
  for (const auto& rule : profile_.rules) {
    if (rule.enabled && live_[rule.id].active) {
      winner = &rule;
      break;
    }
  }
  if (!winner) {
    // With no rule active, the first one still fading keeps its weight, so its exit can run to the
    // end.
    for (const auto& rule : profile_.rules) {
      if (rule.enabled && live_[rule.id].weight > kWeightFloor) {
        winner = &rule;
        break;
      }
    }
  }
  if (!winner) return;
  // The losers drop to zero at once but keep their active flag; one that wins later ramps up from
  // zero.
  for (auto& [id, state] : live_) {
    if (id != winner->id) state.weight = 0;
  }
}

// Tries an exact match, then one ignoring case, then the same emotion under another name. For a
// model with "Joy" and "angry", a rule aimed at "happy" fails the first two and reaches "Joy"
// through the key "happy". A rule without a match keeps its target.
bool EmotionPatternController::retargetRules(const std::vector<std::string>& names) {
  std::unordered_map<std::string, std::string> byLower;
  std::unordered_map<std::string, std::string> byCanonical;
  for (const auto& name : names) {
    insertPreferring(byLower, emotion_text::lowercased(name), name);
    if (auto key = EmotionPatternDefaults::canonicalEmotionKey(name)) insertPreferring(byCanonical, *key, name);
  }
  const std::set<std::string> exactNames(names.begin(), names.end());

  bool changed = false;
  auto retarget = [&changed](EmotionRule& rule, const std::string& name) {
    rule.targetPreset = name;
    rule.displayName = name;
    changed = true;
  };
  for (auto& rule : profile_.rules) {
    // A rule already aimed at an expression the model has, spelled exactly so, drives it as it
    // is: neither a case variant nor another name for the same emotion may take it away.
    if (exactNames.count(rule.targetPreset)) {
      if (rule.displayName != rule.targetPreset) retarget(rule, rule.targetPreset);
      continue;
    }
    const auto lower = byLower.find(emotion_text::lowercased(rule.targetPreset));
    if (lower != byLower.end()) {
      retarget(rule, lower->second);
      continue;
    }
    const auto key = EmotionPatternDefaults::canonicalEmotionKey(rule.targetPreset);
    if (!key) continue;
    const auto canonical = byCanonical.find(*key);
    if (canonical != byCanonical.end() && canonical->second != rule.targetPreset) retarget(rule, canonical->second);
  }
  return changed;
}

// Drops states whose rule is gone and adds blank ones for new rules; try_emplace leaves existing
// states, and so running fades, untouched.
void EmotionPatternController::completeLive() {
  std::set<std::string> ids;
  for (const auto& rule : profile_.rules) ids.insert(rule.id);
  std::erase_if(live_, [&ids](const auto& entry) { return !ids.count(entry.first); });
  for (const auto& id : ids) live_.try_emplace(id);
}

void EmotionPatternController::syncRules(const std::vector<std::string>& names) { syncRulesReportingChange(names); }

// The live map is completed even when no rule changed. The result tells the caller whether persist
// has already run, which saveAimedAtModel uses to avoid a second write.
bool EmotionPatternController::syncRulesReportingChange(const std::vector<std::string>& names) {
  const bool changed = retargetRules(names);
  if (changed) signalProfileChanged.emit();
  completeLive();
  if (changed) persist();
  return changed;
}

void EmotionPatternController::applyModelExpressions(const std::vector<std::string>& names) {
  // The names are stored before the rules are synchronised, so listeners called during the sync
  // already see the new model's list.
  if (names != modelExpressionNames_) {
    modelExpressionNames_ = names;
    signalModelExpressionNamesChanged.emit();
  }
  syncRules(names);
}

void EmotionPatternController::setLastImportError(std::optional<std::string> message) {
  if (message == lastImportError_) return;
  lastImportError_ = std::move(message);
  signalLastImportErrorChanged.emit();
}

void EmotionPatternController::setLastSaveError(std::optional<std::string> message) {
  // Repeating the same message, or clearing an error that is not set, sends no signal.
  if (message == lastSaveError_) return;
  lastSaveError_ = std::move(message);
  signalLastSaveErrorChanged.emit();
}

}  // namespace kanvel

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "pipeline/emotions/EmotionTriggerShape.h"

namespace kanvel {

// One trigger term of a rule; its id keys the term's score in the live state.
struct EmotionTerm {
  std::string id;
  EmotionTriggerShape shape = EmotionTriggerShape::mouthSmile;

  bool operator==(const EmotionTerm&) const = default;
};

// One rule: drives the avatar expression `targetPreset` when every term matches.
struct EmotionRule {
  std::string id;
  std::string targetPreset;
  std::string displayName;
  bool enabled = true;
  double activateThreshold = 0.35;  // match level 0..1 at which the rule switches on
  bool isBinary = false;
  double enterDurationSec = 0.25;  // time for a full swing 0 -> 1
  double exitDurationSec = 0.35;   // time for a full swing 1 -> 0
  std::vector<EmotionTerm> terms;

  bool operator==(const EmotionRule&) const = default;
};

// The whole emotion pattern. `rules` is both the engine's priority order and the editor's order.
struct EmotionPatternProfile {
  static constexpr std::string_view kFormat = "kanvel-emotion-pattern";
  static constexpr int64_t kFormatVersion = 3;

  std::string format = std::string(kFormat);
  int64_t formatVersion = kFormatVersion;
  std::string profileID = "default";
  bool enabled = true;
  std::vector<EmotionRule> rules;
  double updatedAt = 0;  // seconds since 2001-01-01 00:00:00 UTC

  bool operator==(const EmotionPatternProfile&) const = default;

  // The top-level keys of the file format; a document holding none of them is no emotion pattern.
  static std::span<const std::string_view> fileKeys();

  // Reads the file format leniently: absent keys take their defaults (fresh ids, `now` for the
  // time stamp), while a missing required key, a value of the wrong JSON type or an unknown shape
  // fails the whole read. On failure answers none and, when asked, a short reason for the log.
  static std::optional<EmotionPatternProfile> fromJSON(std::string_view text, double now,
                                                       std::string* problem = nullptr);
  // The same reading of a document already parsed.
  static std::optional<EmotionPatternProfile> fromDocument(const nlohmann::json& document, double now,
                                                           std::string* problem = nullptr);

  // The file format: every key but the legacy "sensitivity", pretty-printed with sorted keys.
  // None when a number is not finite or a text is not UTF-8, since JSON cannot carry either.
  std::optional<std::string> toFileJSON() const;

  // The document the avatar renderer evaluates, from the current values as they stand.
  nlohmann::json bridgePayload() const;

  // The bridge document as compact JSON; none when it cannot be serialised (as for the file).
  std::optional<std::string> bridgeJSONText() const;
};

// The per-frame result of one rule; never stored.
struct EmotionRuleLiveState {
  double raw = 0;
  bool active = false;
  double weight = 0;
  std::map<std::string, double> termScores;

  bool operator==(const EmotionRuleLiveState&) const = default;
};

}  // namespace kanvel

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/emotions/EmotionPatternProfile.h"

// The built-in emotion vocabulary: canonical keys for the usual expression names, the terms and
// timings a new rule starts with, and the default profile.
namespace kanvel::EmotionPatternDefaults {

// "happy", "sad", "angry", "surprised", "relaxed" or "neutral" for the names (trimmed, any letter
// case) that mean them, such as "Joy" or "Fun"; none for every other name.
std::optional<std::string> canonicalEmotionKey(std::string_view name);

// New terms with fresh ids for a key; keys without terms of their own get one mouthSmile term.
std::vector<EmotionTerm> defaultTerms(std::string_view key);

// A new rule aimed at `targetPreset`. Its key is `canonical`, else the canonical key of the target,
// else the target lower-cased; the key picks the terms and the numbers.
EmotionRule makeRule(const std::string& targetPreset, const std::optional<std::string>& displayName = std::nullopt,
                     const std::optional<std::string>& canonical = std::nullopt);

// The rules "angry" and "happy" with fresh ids.
std::vector<EmotionRule> defaultRules();

EmotionPatternProfile defaultProfile(double now);

// A random UUID in its 36-character upper-case text form.
std::string makeUUIDText();

}  // namespace kanvel::EmotionPatternDefaults

/*
 * Builds new rules and the default profile from a small emotion vocabulary. makeRule reduces a
 * name to a key through canonicalEmotionKey, and that key selects both the timing numbers and the
 * trigger terms. Rules and terms get their ids from makeUUIDText, so two calls with the same
 * arguments give rules with different ids.
 */
#include "pipeline/emotions/EmotionPatternDefaults.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>

#include "pipeline/emotions/EmotionText.h"
#include "tracking/records/FaceKitBlendshapeUtil.h"

namespace kanvel::EmotionPatternDefaults {
namespace {

struct Timing {
  double activateThreshold;
  double enterDurationSec;
  double exitDurationSec;
};

Timing timing(std::string_view key) {
  if (key == "angry") return {0.44, 0.23, 0.24};
  if (key == "happy") return {0.34, 0.25, 0.35};
  if (key == "relaxed") return {0.25, 0.4, 0.5};
  // Shared by "sad", "surprised", "neutral" and names outside the vocabulary.
  return {0.35, 0.25, 0.35};
}

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
// continues from the bytes already filled.
void fillRandom(std::array<uint8_t, 16>& bytes) {
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n > 0) {
      filled += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // Ids only need to be unique, not secret: a kernel without getrandom still gets random ids.
      std::random_device device;
      // Refills the whole array, including bytes getrandom had already delivered.
      for (auto& byte : bytes) byte = static_cast<uint8_t>(device());
      return;
    }
  }
}

}  // namespace

// Compares the whole trimmed name: " Joy " gives "happy", while "joyful" gives none.
std::optional<std::string> canonicalEmotionKey(std::string_view name) {
  const std::string key = emotion_text::lowercased(FaceKitBlendshapeUtil::trimmedWhitespace(name));
  if (key == "happy" || key == "joy") return "happy";
  if (key == "sad" || key == "sorrow") return "sad";
  if (key == "angry") return "angry";
  if (key == "surprised" || key == "surprise") return "surprised";
  if (key == "relaxed" || key == "fun") return "relaxed";
  if (key == "neutral") return "neutral";
  return std::nullopt;
}

// evaluateRule takes the lowest score, so where two shapes are listed both must show: "happy"
// needs the smile and the cheek squint.
std::vector<EmotionTerm> defaultTerms(std::string_view key) {
  std::vector<EmotionTriggerShape> shapes;
  if (key == "happy") shapes = {EmotionTriggerShape::mouthSmile, EmotionTriggerShape::cheekSquint};
  else if (key == "sad") shapes = {EmotionTriggerShape::mouthFrown, EmotionTriggerShape::browDown};
  else if (key == "angry") shapes = {EmotionTriggerShape::browDown};
  else if (key == "surprised") shapes = {EmotionTriggerShape::browUp, EmotionTriggerShape::eyeWide};
  else shapes = {EmotionTriggerShape::mouthSmile};
  std::vector<EmotionTerm> terms;
  for (auto shape : shapes) terms.push_back({makeUUIDText(), shape});
  return terms;
}

// The target keeps its own spelling while the key sets the rest: "Joy" stays the target but gets
// the threshold 0.34 and the two terms of "happy".
EmotionRule makeRule(const std::string& targetPreset, const std::optional<std::string>& displayName,
                     const std::optional<std::string>& canonical) {
  const std::string key = canonical ? *canonical
                                    : canonicalEmotionKey(targetPreset).value_or(emotion_text::lowercased(targetPreset));
  const Timing numbers = timing(key);
  EmotionRule rule;
  rule.id = makeUUIDText();
  rule.targetPreset = targetPreset;
  rule.displayName = displayName.value_or(targetPreset);
  rule.enabled = true;
  rule.isBinary = false;
  rule.activateThreshold = numbers.activateThreshold;
  rule.enterDurationSec = numbers.enterDurationSec;
  rule.exitDurationSec = numbers.exitDurationSec;
  rule.terms = defaultTerms(key);
  return rule;
}

// The order matters: tick prefers the earlier rule, so "angry" wins when both are active.
std::vector<EmotionRule> defaultRules() {
  return {makeRule("angry", std::nullopt, "angry"), makeRule("happy", std::nullopt, "happy")};
}

EmotionPatternProfile defaultProfile(double now) {
  EmotionPatternProfile profile;
  profile.rules = defaultRules();
  profile.updatedAt = now;
  return profile;
}

std::string makeUUIDText() {
  std::array<uint8_t, 16> bytes{};
  fillRandom(bytes);
  // Replaces the high four bits and keeps the random low ones: 0xAB becomes 0x4B.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits: 32 digits and 4 hyphens
    // fill the 36 reserved characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace kanvel::EmotionPatternDefaults

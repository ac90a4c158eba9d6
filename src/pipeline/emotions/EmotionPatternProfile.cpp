/*
 * Converts an emotion pattern to and from JSON, with one reader and two writers. fromJSON parses
 * the text and hands the document to fromDocument, which runs a fresh ProfileDecoder over it and
 * turns a recorded failure into none plus a reason. toFileJSON writes the form the reader takes,
 * while bridgePayload spells out the channels of each term for the renderer. Both writers of text
 * refuse numbers that are not finite before they build anything, and turn a serialisation
 * exception into none.
 */
#include "pipeline/emotions/EmotionPatternProfile.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "pipeline/emotions/EmotionPatternDefaults.h"
#include "platform/result/Result.h"
#include "platform/text/BoundedJSON.h"

namespace kanvel {
namespace {

using nlohmann::json;

// Keep these in step with the top-level members toFileJSON writes; a key missing here does not
// count when a document is checked for being an emotion pattern.
constexpr std::array<std::string_view, 6> kProfileKeys{"enabled", "format", "formatVersion", "profileID", "rules",
                                                       "updatedAt"};

// The member `key` of `object`, or none when it is absent or null (null reads as absent).
const json* member(const json& object, const char* key) {
  // On a value that is not an object, find answers end(), so decoding can carry on without
  // throwing after asObject has recorded its failure.
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

// Reads the file format, keeping the first failure: one failure spoils the whole read, and what
// follows it is read only to reach the end.
class ProfileDecoder {
 public:
  // One decoder serves one document: failure_ is not reset, so a second call would report the
  // failure of the first.
  Result<EmotionPatternProfile, std::string> decode(const json& document, double now) {
    EmotionPatternProfile profile = decodeProfile(document, now);
    if (failure_) return Result<EmotionPatternProfile, std::string>::failure(*failure_);
    return Result<EmotionPatternProfile, std::string>::success(std::move(profile));
  }

 private:
  // Lets required return a reference when the member is missing. The as... readers then fail on
  // this null too, but their reason comes second and is dropped. It is static so that the
  // reference stays valid.
  static inline const json kNull = nullptr;

  void fail(std::string reason) {
    if (!failure_) failure_ = std::move(reason);
  }

  const json& required(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value) {
      fail(std::string("missing required key \"") + key + "\"");
      return kNull;
    }
    return *value;
  }

  std::string asString(const json& value, const char* key) {
    // The comma expression records the failure and still yields an empty value, so the caller
    // needs no check of its own.
    if (!value.is_string()) return fail(std::string("\"") + key + "\" is not a string"), std::string();
    return value.get<std::string>();
  }

  bool asBool(const json& value, const char* key) {
    if (!value.is_boolean()) return fail(std::string("\"") + key + "\" is not a boolean"), false;
    return value.get<bool>();
  }

  double asNumber(const json& value, const char* key) {
    if (!value.is_number()) return fail(std::string("\"") + key + "\" is not a number"), 0.0;
    // Integers pass the check as well, so a file may say 1 for 1.0.
    return value.get<double>();
  }

  std::string stringOr(const json& object, const char* key, std::string fallback) {
    const json* value = member(object, key);
    // The fallback covers only an absent or null member; one of the wrong type still fails the
    // read.
    return value ? asString(*value, key) : std::move(fallback);
  }

  bool boolOr(const json& object, const char* key, bool fallback) {
    const json* value = member(object, key);
    return value ? asBool(*value, key) : fallback;
  }

  double numberOr(const json& object, const char* key, double fallback) {
    const json* value = member(object, key);
    return value ? asNumber(*value, key) : fallback;
  }

  const json& asObject(const json& value, const char* what) {
    if (!value.is_object()) fail(std::string(what) + " is not an object");
    return value;
  }

  EmotionTerm decodeTerm(const json& value) {
    const json& object = asObject(value, "a term");
    EmotionTerm term;
    term.id = asString(required(object, "id"), "id");
    const std::string shape = asString(required(object, "shape"), "shape");
    const auto known = enumFromRaw<EmotionTriggerShape>(shape);
    // An unknown shape fails the profile instead of dropping the term: a rule needs all its terms
    // to match, so one with a condition lost would fire more easily.
    if (!known) return fail("unknown trigger shape \"" + shape + "\""), term;
    term.shape = *known;
    return term;
  }

  // A legacy file stores the match level as a sensitivity, where a more sensitive rule fires earlier.
  double thresholdFromFile(const json& object) {
    // When a file holds both keys, this one wins and the sensitivity is not even checked for its
    // type.
    if (const json* threshold = member(object, "activateThreshold")) {
      return std::clamp(asNumber(*threshold, "activateThreshold"), 0.05, 0.95);
    }
    if (const json* sensitivity = member(object, "sensitivity")) {
      const double s = std::clamp(asNumber(*sensitivity, "sensitivity"), 0.0, 1.0);
      // A linear blend from 0.55 down to 0.2: sensitivity 0 gives 0.55, 0.5 gives 0.375 and 1
      // gives 0.2.
      return std::clamp(0.2 * s + 0.55 * (1 - s), 0.05, 0.95);
    }
    // Equals the default of EmotionRule::activateThreshold; change the two together.
    return 0.35;
  }

  EmotionRule decodeRule(const json& value) {
    const json& object = asObject(value, "a rule");
    EmotionRule rule;
    const json* id = member(object, "id");
    // A rule stored without an id gets a new one on each read, so two reads of the same file
    // compare unequal until the ids have been saved.
    rule.id = id ? asString(*id, "id") : EmotionPatternDefaults::makeUUIDText();
    rule.targetPreset = asString(required(object, "targetPreset"), "targetPreset");
    // targetPreset has to be read before this, as it is the fallback for an absent name. A name
    // that is present but empty is filled in at the end of decodeProfile.
    rule.displayName = stringOr(object, "displayName", rule.targetPreset);
    rule.enabled = boolOr(object, "enabled", true);
    rule.activateThreshold = thresholdFromFile(object);
    rule.isBinary = boolOr(object, "isBinary", false);
    rule.enterDurationSec = numberOr(object, "enterDurationSec", 0.25);
    rule.exitDurationSec = numberOr(object, "exitDurationSec", 0.35);
    // Absent terms are no failure and leave the rule with an empty list.
    if (const json* terms = member(object, "terms")) {
      if (!terms->is_array()) return fail("\"terms\" is not an array"), rule;
      for (const json& term : *terms) rule.terms.push_back(decodeTerm(term));
    }
    return rule;
  }

  EmotionPatternProfile decodeProfile(const json& document, double now) {
    const json& object = asObject(document, "the document");
    EmotionPatternProfile profile;
    profile.format = stringOr(object, "format", std::string(EmotionPatternProfile::kFormat));
    // Only the type of the version is checked. Its value is not used, and the profile takes the
    // current number, so a file marked 1 is saved again as 3. A fractional form such as 3.0 is not
    // an integer here and fails.
    if (const json* version = member(object, "formatVersion")) {
      if (!version->is_number_integer()) fail("\"formatVersion\" is not an integer");
    }
    profile.formatVersion = EmotionPatternProfile::kFormatVersion;
    profile.profileID = stringOr(object, "profileID", "default");
    profile.enabled = boolOr(object, "enabled", true);
    // An absent or null list brings in the default rules, whereas an empty array is kept as a
    // pattern without rules.
    if (const json* rules = member(object, "rules")) {
      if (!rules->is_array()) return fail("\"rules\" is not an array"), profile;
      for (const json& rule : *rules) profile.rules.push_back(decodeRule(rule));
    } else {
      profile.rules = EmotionPatternDefaults::defaultRules();
    }
    profile.updatedAt = numberOr(object, "updatedAt", now);
    // Catches a name stored as empty text, which stringOr saw as present. Running after both
    // branches, it covers the default rules too.
    for (auto& rule : profile.rules) {
      if (rule.displayName.empty()) rule.displayName = rule.targetPreset;
    }
    return profile;
  }

  std::optional<std::string> failure_;
};

// The serialiser would write NaN or infinity as null without an error, and the reader takes null
// for absent: a NaN threshold would come back as 0.35. Hence the check before writing.
bool allFinite(const EmotionPatternProfile& profile) {
  if (!std::isfinite(profile.updatedAt)) return false;
  return std::all_of(profile.rules.begin(), profile.rules.end(), [](const EmotionRule& rule) {
    return std::isfinite(rule.activateThreshold) && std::isfinite(rule.enterDurationSec) &&
           std::isfinite(rule.exitDurationSec);
  });
}

// Gives the case name that decodeTerm looks up, so written shapes can be read back.
json shapeName(EmotionTriggerShape shape) { return std::string(rawValue(shape)); }

}  // namespace

std::span<const std::string_view> EmotionPatternProfile::fileKeys() { return kProfileKeys; }

// `problem` is written only on failure; after a success it still holds what the caller had in it.
std::optional<EmotionPatternProfile> EmotionPatternProfile::fromJSON(std::string_view text, double now,
                                                                     std::string* problem) {
  const auto parsed = json_text::parseBounded(text);
  if (!parsed.value) {
    if (problem) *problem = parsed.error;
    return std::nullopt;
  }
  return fromDocument(*parsed.value, now, problem);
}

std::optional<EmotionPatternProfile> EmotionPatternProfile::fromDocument(const json& document, double now,
                                                                         std::string* problem) {
  Result<EmotionPatternProfile, std::string> decoded = ProfileDecoder().decode(document, now);
  if (decoded.ok()) return std::move(decoded).value();
  if (problem) *problem = decoded.error();
  return std::nullopt;
}

std::optional<std::string> EmotionPatternProfile::toFileJSON() const {
  if (!allFinite(*this)) return std::nullopt;
  // Starting from json::array() makes an empty list come out as []. A default json would come out
  // as null, and null rules read back as the default rules.
  json rulesArray = json::array();
  for (const auto& rule : rules) {
    json termsArray = json::array();
    // A braced list whose elements are all pairs led by a string becomes a JSON object, so each
    // term is one object in the array.
    for (const auto& term : rule.terms) termsArray.push_back({{"id", term.id}, {"shape", shapeName(term.shape)}});
    rulesArray.push_back({
        {"activateThreshold", rule.activateThreshold},
        {"displayName", rule.displayName},
        {"enabled", rule.enabled},
        {"enterDurationSec", rule.enterDurationSec},
        {"exitDurationSec", rule.exitDurationSec},
        {"id", rule.id},
        {"isBinary", rule.isBinary},
        {"targetPreset", rule.targetPreset},
        {"terms", std::move(termsArray)},
    });
  }
  // The order of the pairs here does not matter, because the json type keeps object keys sorted.
  const json document = {
      {"enabled", enabled},           {"format", format},           {"formatVersion", formatVersion},
      {"profileID", profileID},       {"rules", std::move(rulesArray)}, {"updatedAt", updatedAt},
  };
  try {
    return document.dump(2);
  } catch (const json::exception&) {
    return std::nullopt;  // a text that is not UTF-8
  }
}

std::optional<std::string> EmotionPatternProfile::bridgeJSONText() const {
  if (!allFinite(*this)) return std::nullopt;
  try {
    return bridgePayload().dump();
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// Makes neither of the checks bridgeJSONText makes, so a caller that serialises the result itself
// has to deal with non-finite numbers and text that is not UTF-8.
nlohmann::json EmotionPatternProfile::bridgePayload() const {
  json rulesArray = json::array();
  for (const auto& rule : rules) {
    json termsArray = json::array();
    for (const auto& term : rule.terms) {
      // With the channels and aggregateMax spelled out, a term can be scored without a table of
      // shapes: jawOpen gives ["jawOpen"] and false, browUp its three brow channels and true.
      json channelNames = json::array();
      for (auto channel : channels(term.shape)) channelNames.push_back(std::string(channel));
      termsArray.push_back({{"id", term.id},
                            {"shape", shapeName(term.shape)},
                            {"channels", std::move(channelNames)},
                            {"aggregateMax", isAggregateMax(term.shape)}});
    }
    // Disabled rules are included with their flag, and the array keeps the priority order. The
    // display name is left out.
    rulesArray.push_back({
        {"id", rule.id},
        {"targetPreset", rule.targetPreset},
        {"enabled", rule.enabled},
        {"activateThreshold", rule.activateThreshold},
        {"isBinary", rule.isBinary},
        {"enterDurationSec", rule.enterDurationSec},
        {"exitDurationSec", rule.exitDurationSec},
        {"terms", std::move(termsArray)},
    });
  }
  return {{"enabled", enabled}, {"rules", std::move(rulesArray)}};
}

}  // namespace kanvel

/*
 * Builds what the emotion editor tests share: tracking frames, rules, text files and a working
 * engine over a temporary folder. Rules passed to the fixture replace those of the controller's
 * current profile and go in through its import call, so the rest of that profile is kept. Time
 * moves only when a test advances the fixture's clock.
 */
#pragma once

#include "pipeline/emotions/EmotionPatternController.h"
#include "platform/defaults/DefaultsDomain.h"
#include "platform/time/FakeClock.h"
#include "settings/StoredSetting.h"
#include "settings/L10n.h"
#include "support/TempDir.h"
#include "tracking/records/TrackingSnapshot.h"

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kanvel::testing {

inline TrackingSnapshot snapshotWith(std::vector<std::pair<std::string, float>> values) {
  TrackingSnapshot snapshot;
  for (auto& [name, value] : values) snapshot.blendshapes.push_back({name, value});
  return snapshot;
}

inline EmotionRule ruleNamed(std::string id, std::vector<EmotionTriggerShape> shapes = {EmotionTriggerShape::mouthSmile}) {
  EmotionRule rule;
  rule.id = id;
  rule.targetPreset = id;
  rule.displayName = id;
  int n = 0;
  // Term ids count up within their rule: "A" with two shapes gets "A-t0" and "A-t1".
  for (auto shape : shapes) rule.terms.push_back({id + "-t" + std::to_string(n++), shape});
  return rule;
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the function returns.
  std::ofstream(path, std::ios::binary) << text;
}

// An engine over a profile file in a private folder, on a clock that stands still, holding `rules`.
struct EngineFixture {
  explicit EngineFixture(std::vector<EmotionRule> rules = {}) {
    L10n::setOverrideLocale("en");
    controller = std::make_unique<EmotionPatternController>(folder / "kanvel-emotion-pattern.json", clock);
    // An empty list leaves the controller's starting profile in place; it is not imported as a
    // profile without rules.
    if (!rules.empty()) {
      EmotionPatternProfile profile = controller->profile();
      profile.rules = std::move(rules);
      controller->applyImportedProfile(profile);
    }
  }

  std::vector<std::string> ruleIDs() const {
    std::vector<std::string> ids;
    for (const auto& rule : controller->profile().rules) ids.push_back(rule.id);
    return ids;
  }

  // The folder and the clock are declared before the controller that is given them, so they are
  // destroyed after it.
  TempDir folder;
  time::FakeClock clock{time::monotonicTime(1000.0), time::wallTimeFromReferenceDate(700000000.0)};
  std::unique_ptr<EmotionPatternController> controller;
  platform::DefaultsDomain defaults{"com.tessaforge.kanvel", folder.path()};
  StoredSetting<std::string> useMode{defaults, "app.useMode", "avatarStudio"};
};

}  // namespace kanvel::testing

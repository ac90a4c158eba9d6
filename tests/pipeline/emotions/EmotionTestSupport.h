#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/emotions/EmotionPatternController.h"
#include "platform/time/FakeClock.h"
#include "support/TempDir.h"
#include "tracking/records/TrackingSnapshot.h"

namespace kanvel::testing {

inline constexpr double kStartMonotonic = 1000.0;
inline constexpr double kStartWall = 700000000.0;  // seconds since the reference date

// Both kinds of time, standing still until a test moves them.
inline std::unique_ptr<time::FakeClock> startingFakeClock() {
  return std::make_unique<time::FakeClock>(time::monotonicTime(kStartMonotonic),
                                           time::wallTimeFromReferenceDate(kStartWall));
}

inline double monotonicSeconds(const time::FakeClock& clock) { return time::seconds(clock.monotonicNow()); }
inline double wallSeconds(const time::FakeClock& clock) { return time::secondsSinceReferenceDate(clock.wallNow()); }

inline TrackingSnapshot snapshotWith(std::vector<std::pair<std::string, float>> values) {
  TrackingSnapshot snapshot;
  for (auto& [name, value] : values) snapshot.blendshapes.push_back({name, value});
  return snapshot;
}

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << stream.rdbuf();
  return buffer.str();
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline EmotionRule ruleOn(std::string id, std::string target, std::vector<EmotionTriggerShape> shapes,
                          double threshold = 0.35, double enter = 0.25, double exit = 0.35) {
  EmotionRule rule;
  rule.id = std::move(id);
  rule.targetPreset = target;
  rule.displayName = target;
  rule.activateThreshold = threshold;
  rule.enterDurationSec = enter;
  rule.exitDurationSec = exit;
  int n = 0;
  for (auto shape : shapes) rule.terms.push_back({rule.id + "-t" + std::to_string(n++), shape});
  return rule;
}

// A controller on a profile file in its own temporary folder, with a fake clock.
struct ControllerFixture {
  TempDir dir;
  std::filesystem::path file = dir / "data/kanvel-emotion-pattern.json";
  std::unique_ptr<time::FakeClock> clock = startingFakeClock();

  std::unique_ptr<EmotionPatternController> make() { return std::make_unique<EmotionPatternController>(file, *clock); }

  // A controller whose profile holds exactly `rules`, written to the file before it starts.
  std::unique_ptr<EmotionPatternController> makeWith(std::vector<EmotionRule> rules) {
    EmotionPatternProfile profile;
    profile.rules = std::move(rules);
    profile.updatedAt = wallSeconds(*clock);
    writeText(file, *profile.toFileJSON());
    return make();
  }
};

}  // namespace kanvel::testing

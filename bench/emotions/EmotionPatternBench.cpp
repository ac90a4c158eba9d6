/*
 * Times three pieces of the emotion pattern code: a controller tick, the scoring of a single term
 * and the building of the profile's JSON text. The inputs are made before the timed loops: one
 * synthetic face snapshot, and a controller given its rules by name. Time comes from a fake clock,
 * which moves only where a benchmark advances it.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "pipeline/emotions/EmotionPatternController.h"
#include "pipeline/emotions/EmotionPatternDefaults.h"
#include "pipeline/emotions/EmotionPatternEval.h"
#include "platform/time/FakeClock.h"
#include "tracking/records/BlendshapeNames.h"

namespace {

using namespace kanvel;

TrackingSnapshot faceFrame() {
  TrackingSnapshot snapshot;
  // The values climb 0.1, 0.17, 0.24 up to about 0.94, then start again at 0.1, so neighbouring
  // shapes differ and each run sees the same face.
  float value = 0.1f;
  for (const auto& name : fallbackBlendshapeNames()) {
    snapshot.blendshapes.push_back({name, value});
    value = value > 0.9f ? 0.1f : value + 0.07f;
  }
  return snapshot;
}

// A pattern with one rule per canonical emotion plus a few on the model's own names.
std::unique_ptr<EmotionPatternController> controllerWithEightRules(const time::Clock& clock) {
  // The process id keeps runs side by side out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("kanvel-emotions-bench-" + std::to_string(::getpid()));
  auto controller =
      std::make_unique<EmotionPatternController>(folder / "kanvel-emotion-pattern.json", clock);
  for (const char* name : {"sad", "surprised", "relaxed", "neutral", "blink", "wink"}) controller->addRule(name);
  std::filesystem::remove_all(folder);
  return controller;
}

void BM_TickEvaluation(benchmark::State& state) {
  // The controller takes the clock by reference, so the clock is declared first and destroyed
  // last.
  time::FakeClock clock;
  auto controller = controllerWithEightRules(clock);
  const TrackingSnapshot snapshot = faceFrame();
  for (auto _ : state) {
    clock.advance(time::Seconds(0.05));  // every evaluation is a real one: one gate interval apart
    controller->tick(snapshot);
    benchmark::DoNotOptimize(controller->live());
  }
}
BENCHMARK(BM_TickEvaluation);

void BM_TermScoreFromSnapshot(benchmark::State& state) {
  const TrackingSnapshot snapshot = faceFrame();
  const EmotionTerm term{"t", EmotionTriggerShape::browUp};
  for (auto _ : state) benchmark::DoNotOptimize(EmotionPatternEval::termScore(term, snapshot));
}
BENCHMARK(BM_TermScoreFromSnapshot);

void BM_BridgeJSON(benchmark::State& state) {
  time::FakeClock clock;
  auto controller = controllerWithEightRules(clock);
  for (auto _ : state) benchmark::DoNotOptimize(controller->profile().bridgeJSONText());
}
BENCHMARK(BM_BridgeJSON);

}  // namespace

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "pipeline/emotions/EmotionPatternController.h"
#include "pipeline/emotions/EmotionPatternDefaults.h"
#include "pipeline/emotions/EmotionPatternEval.h"
#include "tracking/records/BlendshapeNames.h"

namespace {

using namespace kanvel;

// Every evaluation is a real one: the clock moves one gate interval per call.
class SteppingClock final : public EmotionClock {
 public:
  double monotonicSeconds() const override { return now += 0.05; }
  double referenceDateSeconds() const override { return 700000000.0; }

 private:
  mutable double now = 1000.0;
};

TrackingSnapshot faceFrame() {
  TrackingSnapshot snapshot;
  float value = 0.1f;
  for (const auto& name : fallbackBlendshapeNames()) {
    snapshot.blendshapes.push_back({name, value});
    value = value > 0.9f ? 0.1f : value + 0.07f;
  }
  return snapshot;
}

// A pattern with one rule per canonical emotion plus a few on the model's own names.
std::unique_ptr<EmotionPatternController> controllerWithEightRules() {
  const auto folder = std::filesystem::temp_directory_path() / ("kanvel-emotions-bench-" + std::to_string(::getpid()));
  auto controller =
      std::make_unique<EmotionPatternController>(folder / "kanvel-emotion-pattern.json", std::make_shared<SteppingClock>());
  for (const char* name : {"sad", "surprised", "relaxed", "neutral", "blink", "wink"}) controller->addRule(name);
  std::filesystem::remove_all(folder);
  return controller;
}

void BM_TickEvaluation(benchmark::State& state) {
  auto controller = controllerWithEightRules();
  const TrackingSnapshot snapshot = faceFrame();
  for (auto _ : state) {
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
  auto controller = controllerWithEightRules();
  for (auto _ : state) benchmark::DoNotOptimize(controller->profile().bridgeJSONText());
}
BENCHMARK(BM_BridgeJSON);

}  // namespace

// One engine frame at 640 x 480 through the bridge, as the tracker queue runs it, on one thread: on
// the tracking path (the face followed from the last frame: the mesh and the blendshapes) and on the
// detection path (no face tracked and no seed: the whole frame searched, the face found, its mesh
// cut once more from its own region).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "SampleFrame.h"
#include "platform/time/GLibClock.h"
#include "tracking/facetracker/FaceCVATracker.h"

namespace {

using namespace kanvel;

struct Engine {
  SampleFrame frame = sampleFrame640();
  std::unique_ptr<FaceCVATracker> tracker;
  std::string error;
  Engine() {
    auto configuration = FaceCVATracker::defaultConfiguration();
    configuration.keyProbePath = std::filesystem::temp_directory_path() / "facekit-bench-key-probe.txt";
    tracker = std::make_unique<FaceCVATracker>(configuration, time::GLibClock::shared());
    FaceCVAError failure;
    if (!tracker->bootstrap(&failure)) error = failure.description;
  }
  FaceCVAFramePlanes planes() const {
    return {cf::fourCharCode("420f"), 640, 480, frame.luma.data, frame.luma.step[0], frame.chroma.data, frame.chroma.step[0]};
  }
};

Engine& engine() {
  static Engine shared;
  return shared;
}

// `gap` between frames: a thirtieth of a second keeps the track, a second starts it over.
void runFrames(benchmark::State& state, double gap, bool seeded) {
  auto& e = engine();
  if (e.frame.empty()) return state.SkipWithError("sample clip missing");
  if (!e.error.empty()) return state.SkipWithError(e.error.c_str());
  // The clip's face at frame 130 (410, 194, 150x151 in 720x528), as a top-left seed.
  FaceCVADetectedFaceBox seed;
  seed.x = 410.0f / 720, seed.y = 194.0f / 528, seed.width = 150.0f / 720, seed.height = 151.0f / 528;
  seed.visionBottomLeftOrigin = false;
  const auto plane = e.planes();
  static double time = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    std::optional<FaceCVAFrameOutput> output;
    time += gap;
    std::vector<FaceCVADetectedFaceBox> seeds;
    if (seeded) seeds.push_back(seed);
    e.tracker->processPixelBuffer(&plane, 640, 480, seeds, time, 0, nullptr, &output);
    found += output && !output->faces.empty() && output->faces.front().valid;
    benchmark::DoNotOptimize(output);
  }
  state.counters["found"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}

void BM_EngineFrameTracking(benchmark::State& state) { runFrames(state, 1.0 / 30, true); }
BENCHMARK(BM_EngineFrameTracking)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_EngineFrameDetection(benchmark::State& state) { runFrames(state, 1.0, false); }
BENCHMARK(BM_EngineFrameDetection)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

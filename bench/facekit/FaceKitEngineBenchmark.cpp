// One engine frame at 640x480 from a seed box, through the bridge as the tracker queue runs it.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "SampleFrame.h"
#include "platform/time/GLibClock.h"
#include "tracking/facetracker/FaceCVATracker.h"

namespace {

using namespace kanvel;

void BM_EngineFrameFromSeed(benchmark::State& state) {
  const cv::Mat scaled = sampleFrame640();
  if (scaled.empty()) {
    state.SkipWithError("sample clip missing");
    return;
  }

  auto configuration = FaceCVATracker::defaultConfiguration();
  configuration.keyProbePath = std::filesystem::temp_directory_path() / "facekit-bench-key-probe.txt";
  FaceCVATracker tracker(configuration, time::GLibClock::shared());
  FaceCVAError error;
  if (!tracker.bootstrap(&error)) {
    state.SkipWithError(error.description.c_str());
    return;
  }
  // The clip's face at frame 130 (410, 194, 150x151 in 720x528), as a top-left seed.
  FaceCVADetectedFaceBox seed;
  seed.x = 410.0f / 720, seed.y = 194.0f / 528, seed.width = 150.0f / 720, seed.height = 151.0f / 528;
  seed.visionBottomLeftOrigin = false;
  const FaceCVALumaPlane plane{cf::fourCharCode("420f"), 640, 480, scaled.data, scaled.step[0]};
  double time = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    std::optional<FaceCVAFrameOutput> output;
    time += 1.0 / 30;
    tracker.processPixelBuffer(&plane, 640, 480, {seed}, time, 0, nullptr, &output);
    found += output && !output->faces.empty();
    benchmark::DoNotOptimize(output);
  }
  state.counters["found"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EngineFrameFromSeed)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

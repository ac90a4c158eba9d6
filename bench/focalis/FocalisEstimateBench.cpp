// One estimate on a generated stand-in model at 518 × 294: frame preparation, one inference and the
// focal recovery. The stand-in's network is trivial, so this measures our own share of an estimate.
#include "packages/focalis/FocalisEstimator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace kanvel::focalis;

std::shared_ptr<FocalisEstimator> makeEstimator(benchmark::State& state) {
  std::string pattern = (std::filesystem::temp_directory_path() / "focalis-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return nullptr;
  const std::filesystem::path model = std::filesystem::path(pattern) / "model.onnx";
  const std::string command = "/usr/bin/python3 '" KANVEL_TEST_MODEL_SCRIPT "' '" + model.string() + "' pinhole 518 294 300";
  std::shared_ptr<FocalisEstimator> estimator;
  if (std::system(command.c_str()) == 0) {
    auto created = FocalisEstimator::createFromLocation(model, FocalisConfiguration::kDefault);
    if (created) estimator = created.value();
    else state.SkipWithError(created.error().description().c_str());
  }
  std::filesystem::remove_all(pattern);
  return estimator;
}

void BM_EstimateAt518x294(benchmark::State& state) {
  const int64_t width = state.range(0), height = state.range(1);
  auto estimator = makeEstimator(state);
  if (!estimator) {
    state.SkipWithError("no stand-in model");
    return;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 31 % 251);
  const FocalisImage image{width, height, width * 4, FocalisPixelFormat::bgra32, pixels.data()};
  for (auto _ : state) {
    auto result = estimator->estimate(image);
    if (!result) {
      state.SkipWithError(result.error().description().c_str());
      return;
    }
    benchmark::DoNotOptimize(result.value().fy);
  }
}
// The model input itself, and a 1036 × 588 frame scaled down to it.
BENCHMARK(BM_EstimateAt518x294)->Args({518, 294})->Args({1036, 588})->Unit(benchmark::kMillisecond);

}  // namespace

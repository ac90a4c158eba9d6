// The engine's stages one by one on the sample clip's frame 130 at 640 x 480, one core: where the
// frame time goes.
#include <benchmark/benchmark.h>

#include "SampleFrame.h"

#include "platform/facekit/EyeOpenness.h"
#include "platform/facekit/FaceKitResources.h"
#include "platform/facekit/GazeModel.h"
#include "platform/facekit/HeadPoseSolver.h"
#include "platform/facekit/LandmarkModel.h"
#include "platform/vision/FaceDetectionModel.h"

namespace {

using namespace kanvel;
using namespace kanvel::facekit;

// The clip's face at frame 130, scaled from 720 x 528.
const cv::Rect2d kSeed(364, 176, 133, 137);

struct Stages {
  cv::Mat frame = sampleFrame640();
  std::unique_ptr<LandmarkModel> landmarks;
  std::unique_ptr<GazeModel> gaze;
  std::unique_ptr<platform::vision::FaceDetectionModel> detector;
  std::optional<LandmarkFit> fit;
  std::string error;
  Stages() {
    platform::vision::OnnxError onnxError{};
    landmarks = LandmarkModel::open(modelsDirectory() / kLandmarkModelFile, onnxError, error);
    gaze = GazeModel::open(modelsDirectory() / kGazeModelFile, onnxError, error);
    detector = platform::vision::FaceDetectionModel::open(modelsDirectory() / platform::vision::kFaceDetectionModelFile, onnxError, error);
    if (landmarks && !frame.empty()) fit = landmarks->fit(frame, kSeed);
  }
  bool ready() const { return landmarks && gaze && detector && fit; }
};

Stages& stages() {
  static Stages shared;
  return shared;
}

void BM_LandmarkModel(benchmark::State& state) {
  auto& s = stages();
  if (!s.ready()) return state.SkipWithError(("models unavailable: " + s.error).c_str());
  for (auto _ : state) benchmark::DoNotOptimize(s.landmarks->fit(s.frame, LandmarkModel::extentOf(s.fit->shape)));
}
BENCHMARK(BM_LandmarkModel)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same face cut along a box turned with it, as the tracker cuts a rolled face.
void BM_LandmarkModelTurned(benchmark::State& state) {
  auto& s = stages();
  if (!s.ready()) return state.SkipWithError("models unavailable");
  const auto box = LandmarkModel::extentOf(s.fit->shape, 0.2);
  for (auto _ : state) benchmark::DoNotOptimize(s.landmarks->fitTurned(s.frame, box));
}
BENCHMARK(BM_LandmarkModelTurned)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_GazeModel(benchmark::State& state) {
  auto& s = stages();
  if (!s.ready()) return state.SkipWithError("models unavailable");
  for (auto _ : state) benchmark::DoNotOptimize(s.gaze->pupils(s.frame, s.fit->shape));
}
BENCHMARK(BM_GazeModel)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_EyeOpenness(benchmark::State& state) {
  auto& s = stages();
  if (!s.ready()) return state.SkipWithError("models unavailable");
  for (auto _ : state) benchmark::DoNotOptimize(EyeOpenness::measure(s.frame, s.fit->shape));
}
BENCHMARK(BM_EyeOpenness)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_HeadPose(benchmark::State& state) {
  auto& s = stages();
  if (!s.ready()) return state.SkipWithError("models unavailable");
  HeadPoseSolver solver;
  const CameraMatrix camera{431.17, 431.17, 318.2, 239.4};
  for (auto _ : state) benchmark::DoNotOptimize(solver.solve(s.fit->shape, camera));
}
BENCHMARK(BM_HeadPose)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The search without a seed, for comparison with dlib's HOG detector.
void BM_FaceDetectionModel(benchmark::State& state) {
  auto& s = stages();
  if (!s.ready()) return state.SkipWithError("models unavailable");
  std::size_t faces = 0;
  for (auto _ : state) faces += s.detector->detect(s.frame).size();
  state.counters["faces"] = benchmark::Counter(double(faces), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FaceDetectionModel)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

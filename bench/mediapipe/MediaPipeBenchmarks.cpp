// One 640 × 480 frame through the hand and pose landmarkers, with one and with two intra-op threads
// per graph (the argument): following two hands (no palm detection), the palm detector alone, and
// following a pose. Frames come from the test footage.
#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>

#include "platform/mediapipe/GraphCache.h"
#include "platform/mediapipe/HandLandmarkerEngine.h"
#include "platform/mediapipe/PoseLandmarkerEngine.h"
#include "platform/mediapipe/RoiCrop.h"
#include "platform/mediapipe/RuntimeFolder.h"
#include "platform/mediapipe/SsdDetector.h"
#include "platform/mediapipe/TaskLoading.h"
#include "platform/onnxruntime/OnnxRuntimeLibrary.h"

namespace {

using namespace kanvel::mediapipe;

const std::string kBundles = KANVEL_MEDIAPIPE_BUNDLE_DIR;
const std::string kFootage = KANVEL_FOOTAGE_DIR;

// A 640 × 480 BGRA frame: `bgr` fitted to the width, on black.
cv::Mat frame640x480(const cv::Mat& bgr) {
  cv::Mat out(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
  const double scale = std::min(640.0 / bgr.cols, 480.0 / bgr.rows);
  cv::Mat scaled;
  cv::resize(bgr, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
  scaled.copyTo(out(cv::Rect((640 - scaled.cols) / 2, (480 - scaled.rows) / 2, scaled.cols, scaled.rows)));
  cv::Mat bgra;
  cv::cvtColor(out, bgra, cv::COLOR_BGR2BGRA);
  return bgra;
}

// Two hands: a still of the clip's open hand, its left half mirrored into its right.
const cv::Mat& twoHands() {
  static const cv::Mat frame = [] {
    cv::Mat still;
    cv::VideoCapture clip(kFootage + "/hand_test_video.mp4");
    for (int i = 0; i <= 50; ++i) clip >> still;
    cv::Mat left = still(cv::Rect(0, 0, still.cols / 2, still.rows)).clone(), mirrored;
    cv::flip(left, mirrored, 1);
    mirrored.copyTo(still(cv::Rect(still.cols / 2, 0, still.cols / 2, still.rows)));
    return frame640x480(still);
  }();
  return frame;
}

const cv::Mat& person() {
  static const cv::Mat frame = frame640x480(cv::imread(kFootage + "/pose_test_image.jpg"));
  return frame;
}

BgraImage imageOf(const cv::Mat& m) { return {m.data, m.cols, m.rows, m.step[0]}; }

bool runtimeReady(benchmark::State& state) {
  const auto& runtime = kanvel::platform::onnxruntime::loadRuntime(runtimeFolder());
  if (!runtime.ok) state.SkipWithError(runtime.problem.c_str());
  return runtime.ok;
}

GraphSettings settingsOf(const benchmark::State& state) { return {static_cast<int>(state.range(0))}; }

void BM_TrackTwoHands(benchmark::State& state) {
  if (!runtimeReady(state)) return;
  GraphCache cache;
  auto graphs = loadHandGraphs(std::filesystem::path(kBundles + "/hand_landmarker.task"), cache, settingsOf(state));
  if (!graphs) return state.SkipWithError(graphs.error().text.c_str());
  HandLandmarkerEngine engine(*graphs, LandmarkerSettings{2, 0.5f, 0.5f, 0.5f});
  const auto image = imageOf(twoHands());
  std::int64_t ms = 0;
  (void)engine.detect(image, std::nullopt, ms += 33);  // the palm detector finds both
  for (auto _ : state) {
    if (engine.trackedRects().size() != 2) return state.SkipWithError("two hands are not followed");
    auto hands = engine.detect(image, std::nullopt, ms += 33);
    benchmark::DoNotOptimize(hands);
  }
}

void BM_PalmDetector(benchmark::State& state) {
  if (!runtimeReady(state)) return;
  GraphCache cache;
  auto graphs = loadHandGraphs(std::filesystem::path(kBundles + "/hand_landmarker.task"), cache, settingsOf(state));
  if (!graphs) return state.SkipWithError(graphs.error().text.c_str());
  SsdDetector detector(graphs->palmDetector, palmDetectorSpec());
  const auto image = imageOf(twoHands());
  for (auto _ : state) {
    auto palms = detector.detect(image, {0, 0, 640, 480}, 0.5f, 2);
    if (!palms || palms->size() != 2) return state.SkipWithError("the two palms are not found");
    benchmark::DoNotOptimize(palms);
  }
}

void BM_TrackPose(benchmark::State& state) {
  if (!runtimeReady(state)) return;
  GraphCache cache;
  auto graphs = loadPoseGraphs(std::filesystem::path(kBundles + "/pose_landmarker_heavy.task"), cache, settingsOf(state));
  if (!graphs) return state.SkipWithError(graphs.error().text.c_str());
  PoseLandmarkerEngine engine(*graphs, LandmarkerSettings{1, 0.5f, 0.5f, 0.5f});
  const auto image = imageOf(person());
  std::int64_t ms = 0;
  (void)engine.detect(image, ms += 33);
  for (auto _ : state) {
    if (engine.trackedRects().size() != 1) return state.SkipWithError("the person is not followed");
    auto poses = engine.detect(image, ms += 33);
    benchmark::DoNotOptimize(poses);
  }
}

// One run of a graph on a prepared input: the inference alone.
void runGraph(benchmark::State& state, bool hand, int output) {
  if (!runtimeReady(state)) return;
  GraphCache cache;
  std::shared_ptr<const OnnxGraph> graph;
  if (hand) {
    auto graphs = loadHandGraphs(std::filesystem::path(kBundles + "/hand_landmarker.task"), cache, settingsOf(state));
    if (!graphs) return state.SkipWithError(graphs.error().text.c_str());
    graph = output == 0 ? graphs->palmDetector : graphs->handLandmarks;
  } else {
    auto graphs = loadPoseGraphs(std::filesystem::path(kBundles + "/pose_landmarker_heavy.task"), cache, settingsOf(state));
    if (!graphs) return state.SkipWithError(graphs.error().text.c_str());
    graph = output == 0 ? graphs->poseDetector : graphs->poseLandmarks;
  }
  auto input = graph->makeInput();
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i % 255) / 255.0f;
  auto outputs = graph->makeOutputs();
  for (auto _ : state) {
    if (!graph->run(input, outputs)) return state.SkipWithError("the graph did not run");
  }
}

void BM_PalmDetectorGraph(benchmark::State& state) { runGraph(state, true, 0); }
void BM_HandLandmarksGraph(benchmark::State& state) { runGraph(state, true, 1); }
void BM_PoseDetectorGraph(benchmark::State& state) { runGraph(state, false, 0); }
void BM_PoseLandmarksGraph(benchmark::State& state) { runGraph(state, false, 1); }

// Resident memory of the process, from /proc.
double residentMiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kib = 0;
      status >> kib;
      return kib / 1024;
    }
    std::getline(status, key);
  }
  return 0;
}

// What the hand tracker holds: the pose landmarker and three hand landmarkers (two for one hand in
// a wrist's region, one for two hands in the whole frame), each having run, sharing their graphs as
// the library's landmarkers do. Reported as counters: resident memory added, in MiB, once loaded and
// once each has run on three frames. Run it alone: the first benchmark of a process pays for the
// runtime's own code and tables, later ones find memory others freed.
void BM_MemoryOfTheTrackersLandmarkers(benchmark::State& state) {
  if (!runtimeReady(state)) return;
  for (auto _ : state) {
    const double before = residentMiB();
    GraphCache cache;
    auto hands = loadHandGraphs(std::filesystem::path(kBundles + "/hand_landmarker.task"), cache, settingsOf(state));
    auto poses = loadPoseGraphs(std::filesystem::path(kBundles + "/pose_landmarker_heavy.task"), cache, settingsOf(state));
    if (!hands || !poses) return state.SkipWithError("the bundles do not load");
    std::vector<std::unique_ptr<HandLandmarkerEngine>> handEngines;
    for (int n : {1, 1, 2}) handEngines.push_back(std::make_unique<HandLandmarkerEngine>(*hands, LandmarkerSettings{n, 0.5f, 0.5f, 0.5f}));
    PoseLandmarkerEngine pose(*poses, LandmarkerSettings{1, 0.5f, 0.5f, 0.5f});
    ::malloc_trim(0);  // as the library does once it has made a landmarker
    const double loaded = residentMiB();
    for (int frame = 1; frame <= 3; ++frame) {
      for (auto& engine : handEngines) (void)engine->detect(imageOf(twoHands()), std::nullopt, frame * 33);
      (void)pose.detect(imageOf(person()), frame * 33);
    }
    state.counters["loaded_MiB"] = loaded - before;
    state.counters["running_MiB"] = residentMiB() - before;
  }
}

// The crops alone: the part of a frame's cost that is not inference.
void BM_CropForHandLandmarks(benchmark::State& state) {
  const auto image = imageOf(twoHands());
  std::vector<float> tensor(224 * 224 * 3);
  for (auto _ : state) {
    cropToTensor(image, {0.4f, 0.6f, 0.3f, 0.4f, 0.3f}, {0, 0, 640, 480}, {224, CropBorder::replicate, ValueRange::zeroToOne},
                 tensor);
    benchmark::DoNotOptimize(tensor.data());
  }
}

void BM_CropForPoseLandmarks(benchmark::State& state) {
  const auto image = imageOf(person());
  std::vector<float> tensor(256 * 256 * 3);
  for (auto _ : state) {
    cropToTensor(image, {0.5f, 0.6f, 1.1f, 1.5f, -0.15f}, {0, 0, 640, 480}, {256, CropBorder::replicate, ValueRange::zeroToOne},
                 tensor);
    benchmark::DoNotOptimize(tensor.data());
  }
}

BENCHMARK(BM_TrackTwoHands)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_PalmDetector)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_TrackPose)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_PalmDetectorGraph)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_HandLandmarksGraph)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PoseDetectorGraph)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PoseLandmarksGraph)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_MemoryOfTheTrackersLandmarkers)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CropForHandLandmarks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CropForPoseLandmarks)->Unit(benchmark::kMicrosecond);

}  // namespace

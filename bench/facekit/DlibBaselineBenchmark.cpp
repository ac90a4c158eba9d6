// The yardstick for the engine's frame time: dlib's HOG detector and 68-point predictor on every
// frame, the way a landmark tracker without a tracking box has to run, at 640 x 480 on one core.
#include <benchmark/benchmark.h>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>
#include "SampleFrame.h"

namespace {

// Debian's libdlib-data model; the benchmark is skipped without it.
bool loadPredictor(dlib::shape_predictor& predictor, benchmark::State& state) {
  try {
    dlib::deserialize("/usr/share/dlib/shape_predictor_68_face_landmarks.dat") >> predictor;
    return true;
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return false;
  }
}

void BM_DlibDetectorAndPredictorPerFrame(benchmark::State& state) {
  const cv::Mat frame = sampleFrame640().luma;
  if (frame.empty()) {
    state.SkipWithError("sample clip missing");
    return;
  }
  dlib::shape_predictor predictor;
  if (!loadPredictor(predictor, state)) return;
  auto detector = dlib::get_frontal_face_detector();
  const dlib::cv_image<unsigned char> image(frame);
  std::size_t found = 0;
  for (auto _ : state) {
    const auto faces = detector(image);
    for (const auto& face : faces) benchmark::DoNotOptimize(predictor(image, face));
    found += faces.size();
  }
  state.counters["faces"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DlibDetectorAndPredictorPerFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DlibPredictorOnBox(benchmark::State& state) {
  const cv::Mat frame = sampleFrame640().luma;
  dlib::shape_predictor predictor;
  if (!loadPredictor(predictor, state)) return;
  const dlib::cv_image<unsigned char> image(frame);
  // The clip's face at frame 130, scaled from 720 x 528.
  const dlib::rectangle box(364, 176, 497, 313);
  for (auto _ : state) benchmark::DoNotOptimize(predictor(image, box));
}
BENCHMARK(BM_DlibPredictorOnBox)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

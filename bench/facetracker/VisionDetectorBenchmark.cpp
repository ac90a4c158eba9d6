// One face-rectangle detection on a sample-clip frame (720 × 528), as the tracker runs it while no
// face is tracked, and on a 1280 × 720 frame: the face-detection model sees every frame at 224 × 224,
// so the two cost nearly the same (dlib's HOG detector took 22-29 ms here).

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "platform/vision/FrontalFaceDetector.h"

namespace {

cv::Mat sampleLuma() {
  cv::VideoCapture capture("/usr/share/doc/opencv-doc/examples/data/Megamind.avi");
  cv::Mat frame, luma;
  for (int i = 0; i <= 10; ++i)
    if (!capture.read(frame)) return {};
  cv::cvtColor(frame, luma, cv::COLOR_BGR2GRAY);
  return luma;
}

void BM_FrontalFaceDetection(benchmark::State& state) {
  cv::Mat luma = sampleLuma();
  if (luma.empty()) {
    state.SkipWithError("sample clip missing");
    return;
  }
  if (state.range(0) != luma.cols) cv::resize(luma, luma, cv::Size(int(state.range(0)), int(state.range(1))));
  kanvel::platform::vision::FrontalFaceDetector detector;
  const kanvel::platform::vision::GrayImage image{luma.data, luma.cols, luma.rows, luma.step[0]};
  size_t faces = 0;
  for (auto _ : state) faces += detector.detect(image).faces.size();
  state.counters["facesPerFrame"] = double(faces) / double(state.iterations());
}
BENCHMARK(BM_FrontalFaceDetection)->Args({720, 528})->Args({1280, 720})->Unit(benchmark::kMillisecond);

}  // namespace

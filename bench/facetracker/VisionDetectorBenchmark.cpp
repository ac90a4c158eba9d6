// One face-rectangle detection on a sample-clip frame (720 × 528), as the tracker runs it while no
// face is tracked, and on a 1280 × 720 frame: the detector sees every frame fitted into 128 × 128,
// so the two cost nearly the same.

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <vector>

#include "platform/vision/FrontalFaceDetector.h"

namespace {

// The frame as the camera delivers it: NV12, full range.
struct Frame {
  cv::Mat luma, chroma;
};

Frame sampleFrame(int width, int height) {
  cv::VideoCapture capture("/usr/share/doc/opencv-doc/examples/data/Megamind.avi");
  cv::Mat picture;
  for (int i = 0; i <= 10; ++i)
    if (!capture.read(picture)) return {};
  if (picture.cols != width) cv::resize(picture, picture, cv::Size(width, height));
  cv::Mat ycrcb, cb, cr;
  cv::cvtColor(picture, ycrcb, cv::COLOR_BGR2YCrCb);
  std::vector<cv::Mat> channels;
  cv::split(ycrcb, channels);
  Frame frame;
  frame.luma = channels[0];
  cv::resize(channels[2], cb, cv::Size(width / 2, height / 2), 0, 0, cv::INTER_AREA);
  cv::resize(channels[1], cr, cv::Size(width / 2, height / 2), 0, 0, cv::INTER_AREA);
  cv::merge(std::vector<cv::Mat>{cb, cr}, frame.chroma);
  return frame;
}

void BM_FrontalFaceDetection(benchmark::State& state) {
  const Frame frame = sampleFrame(int(state.range(0)), int(state.range(1)));
  if (frame.luma.empty()) {
    state.SkipWithError("sample clip missing");
    return;
  }
  kanvel::platform::vision::FrontalFaceDetector detector;
  kanvel::platform::vision::FramePlanes planes;
  planes.width = frame.luma.cols, planes.height = frame.luma.rows;
  planes.luma = frame.luma.data, planes.lumaBytesPerRow = frame.luma.step[0];
  planes.chroma = frame.chroma.data, planes.chromaBytesPerRow = frame.chroma.step[0];
  size_t faces = 0;
  for (auto _ : state) faces += detector.detect(planes).faces.size();
  state.counters["facesPerFrame"] = double(faces) / double(state.iterations());
}
BENCHMARK(BM_FrontalFaceDetection)->Args({720, 528})->Args({1280, 720})->Unit(benchmark::kMillisecond);

}  // namespace

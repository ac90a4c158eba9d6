// Records what the pose landmarker finds in a clip, for tests that replay a performer's landmarks:
// reads raw BGRA frames on standard input and writes one JSON line per frame, the 33 points as the
// application hands them on ("n": x, y, z and the lesser of visibility and presence; "w": world
// points in metres), or null where no pose was found.
//
//   ffmpeg -i clip.mp4 -f rawvideo -pix_fmt bgra - |
//     kanvel-pose-recorder <libmediapipe_c.so> <width> <height> <pose_landmarker_heavy.task> >clip-pose.jsonl
#include "platform/mediapipe/interface/MediaPipeCInterface.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace kanvel::mediapipe::mpc;

namespace {

template <typename F>
F entry(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "pose recorder: the library has no %s\n", name);
    std::exit(1);
  }
  return reinterpret_cast<F>(symbol);
}

void printPose(const PoseResult& r) {
  if (r.landmarksCount == 0 || r.worldLandmarksCount == 0 || r.landmarks[0].count < 33 || r.worldLandmarks[0].count < 33) {
    std::printf("null\n");
    return;
  }
  const auto* n = static_cast<const Landmark*>(r.landmarks[0].items);
  const auto* w = static_cast<const Landmark*>(r.worldLandmarks[0].items);
  std::printf("{\"n\":[");
  for (int i = 0; i < 33; ++i) std::printf("%s[%.4f,%.4f,%.4f,%.3f]", i ? "," : "", n[i].x, n[i].y, n[i].z, seenShare(n[i]));
  std::printf("],\"w\":[");
  for (int i = 0; i < 33; ++i) std::printf("%s[%.4f,%.4f,%.4f]", i ? "," : "", w[i].x, w[i].y, w[i].z);
  std::printf("]}\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: kanvel-pose-recorder <libmediapipe_c.so> <width> <height> <pose bundle>\n");
    return 2;
  }
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr || width <= 0 || height <= 0) {
    std::fprintf(stderr, "pose recorder: %s\n", library == nullptr ? dlerror() : "bad frame size");
    return 1;
  }
  const auto create = entry<LandmarkerCreateFunction>(library, "MpPoseLandmarkerCreate");
  const auto image = entry<ImageCreateFunction>(library, "MpImageCreateFromCVPixelBuffer");
  const auto detect = entry<PoseDetectFunction>(library, "MpPoseLandmarkerDetectForVideo");
  const auto closeResult = entry<PoseCloseResultFunction>(library, "MpPoseLandmarkerCloseResult");
  const auto freeImage = entry<ImageFreeFunction>(library, "MpImageFree");
  LandmarkerOptions options;
  options.modelPath = argv[4];
  options.baseOptionSelector = kBaseOptionSelector;
  options.runningMode = kRunningModeVideo;
  options.numResults = 1;
  options.minDetectionConfidence = options.minPresenceConfidence = options.minTrackingConfidence = 0.5f;
  void* landmarker = nullptr;
  char* error = nullptr;
  if (create(&options, &landmarker, &error) != 0) {
    std::fprintf(stderr, "pose recorder: %s\n", error != nullptr ? error : "the landmarker was not made");
    return 1;
  }
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
  for (int64_t index = 0; std::fread(frame.data(), 1, frame.size(), stdin) == frame.size(); ++index) {
    PixelBufferView view;
    view.baseAddress = frame.data();
    view.width = width;
    view.height = height;
    view.bytesPerRow = static_cast<uint64_t>(width) * 4;
    view.pixelFormat = 0x42475241;  // 'BGRA'
    void* picture = nullptr;
    if (image(&view, &picture, &error) != 0) return 1;
    PoseResult result{};
    // Frame times as a 30 frames/s camera gives them.
    if (detect(landmarker, picture, nullptr, (index + 1) * 1000 / 30, &result, &error) != 0) return 1;
    printPose(result);
    closeResult(&result);
    freeImage(picture);
  }
  return 0;
}

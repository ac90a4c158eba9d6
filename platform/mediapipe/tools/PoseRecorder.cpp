// Records what the pose landmarker finds in a clip, for tests that replay a performer's landmarks:
// reads raw BGRA frames on standard input and writes one JSON line per frame, the 33 points as the
// application hands them on ("n": x, y, z and the lesser of visibility and presence; "w": world
// points in metres), or null where no pose was found.
//
//   ffmpeg -i clip.mp4 -f rawvideo -pix_fmt bgra - |
//     kanvel-pose-recorder <libmediapipe_c.so> <width> <height> <pose_landmarker_heavy.task> >clip-pose.jsonl
//
// Every failure is said on standard error and ends the run with status 1 (2 for a wrong command
// line); a recording that stops early is never mistaken for a whole one.
#include "platform/mediapipe/interface/MediaPipeCInterface.h"

#include <dlfcn.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

using namespace kanvel::mediapipe::mpc;

namespace {

constexpr const char* kUsage = "usage: kanvel-pose-recorder <libmediapipe_c.so> <width> <height> <pose bundle>\n";

int failed(const std::string& text) {
  std::fprintf(stderr, "pose recorder: %s\n", text.c_str());
  return 1;
}

// A side in pixels: the whole text a decimal number the library takes as an image side.
std::optional<int32_t> parseSide(std::string_view text) {
  int32_t value = 0;
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (problem != std::errc() || end != text.data() + text.size() || value < 1 || value > kMaxImageSide) return std::nullopt;
  return value;
}

struct Library {
  void* handle = nullptr;
  LandmarkerCreateFunction create = nullptr;
  ImageCreateFunction image = nullptr;
  PoseDetectFunction detect = nullptr;
  PoseCloseResultFunction closeResult = nullptr;
  ImageFreeFunction freeImage = nullptr;
  LandmarkerCloseFunction close = nullptr;
  ErrorFreeFunction freeError = nullptr;

  // The library's own words for a failure, taken over from it; its status where it gave none.
  std::string reason(int32_t status, char*& error) const {
    std::string text = error != nullptr && error[0] != '\0' ? std::string(error)
                       : status == 0 ? std::string("the library answered success but handed nothing back")
                                     : "the library gave status " + std::to_string(status) + " and no reason";
    if (error != nullptr) freeError(error);
    error = nullptr;
    return text;
  }
};

template <typename F>
bool bind(void* handle, const char* name, F& function, std::string& missing) {
  function = reinterpret_cast<F>(dlsym(handle, name));
  if (function == nullptr && missing.empty()) missing = name;
  return function != nullptr;
}

std::optional<Library> openLibrary(const char* path, std::string& problem) {
  Library library;
  library.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library.handle == nullptr) {
    const char* text = dlerror();
    problem = text != nullptr ? text : std::string("cannot open ") + path;
    return std::nullopt;
  }
  std::string missing;
  bind(library.handle, "MpPoseLandmarkerCreate", library.create, missing);
  bind(library.handle, "MpImageCreateFromCVPixelBuffer", library.image, missing);
  bind(library.handle, "MpPoseLandmarkerDetectForVideo", library.detect, missing);
  bind(library.handle, "MpPoseLandmarkerCloseResult", library.closeResult, missing);
  bind(library.handle, "MpImageFree", library.freeImage, missing);
  bind(library.handle, "MpPoseLandmarkerClose", library.close, missing);
  bind(library.handle, "MpErrorFree", library.freeError, missing);
  if (!missing.empty()) {
    problem = std::string(path) + " has no " + missing;
    return std::nullopt;
  }
  return library;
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

// Reads one frame whole: its size on a whole frame, 0 at the end of the input, or what a cut frame held.
std::size_t readFrame(uint8_t* frame, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = std::fread(frame + got, 1, size - got, stdin);
    if (n == 0) break;
    got += n;
  }
  return got;
}

int record(const Library& library, void* landmarker, int32_t width, int32_t height) {
  const std::size_t frameBytes = std::size_t(width) * std::size_t(height) * 4;
  // Nothing is held for an input that brings no frame at all.
  const int first = std::fgetc(stdin);
  if (first == EOF) {
    if (std::ferror(stdin)) return failed(std::string("cannot read standard input: ") + std::strerror(errno));
    return 0;
  }
  std::ungetc(first, stdin);
  // Left unfilled: the input writes every byte before the library reads one.
  std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[frameBytes]);
  if (frame == nullptr) return failed("cannot hold one frame of " + std::to_string(frameBytes) + " bytes in memory");
  char* error = nullptr;
  for (int64_t index = 0;; ++index) {
    const std::size_t got = readFrame(frame.get(), frameBytes);
    if (std::ferror(stdin)) return failed("cannot read frame " + std::to_string(index) + ": " + std::strerror(errno));
    if (got == 0) break;
    if (got < frameBytes)
      return failed("the input ends inside frame " + std::to_string(index) + ": " + std::to_string(got) + " of its " +
                    std::to_string(frameBytes) + " bytes (" + std::to_string(width) + " x " + std::to_string(height) +
                    " BGRA); is the frame size the clip's?");
    PixelBufferView view;
    view.baseAddress = frame.get();
    view.width = width;
    view.height = height;
    view.bytesPerRow = uint64_t(width) * 4;
    view.pixelFormat = kPixelFormatBGRA;
    void* picture = nullptr;
    if (const int32_t status = library.image(&view, &picture, &error); status != 0 || picture == nullptr)
      return failed("frame " + std::to_string(index) + " was refused: " + library.reason(status, error));
    PoseResult result{};
    // Frame times as a 30 frames/s camera gives them.
    const int32_t status = library.detect(landmarker, picture, nullptr, (index + 1) * 1000 / 30, &result, &error);
    if (status != 0) {
      library.freeImage(picture);
      return failed("the pose detection of frame " + std::to_string(index) + " failed: " + library.reason(status, error));
    }
    printPose(result);
    library.closeResult(&result);
    library.freeImage(picture);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return failed(std::string("cannot write the poses: ") + std::strerror(errno));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const auto width = parseSide(argv[2]);
  const auto height = parseSide(argv[3]);
  if (!width || !height) {
    std::fprintf(stderr, "pose recorder: the frame size \"%s\" x \"%s\" is not one the library takes: each side a whole number of pixels from 1 to %d\n%s",
                 argv[2], argv[3], int(kMaxImageSide), kUsage);
    return 2;
  }
  std::string problem;
  const auto library = openLibrary(argv[1], problem);
  if (!library) return failed(problem);
  LandmarkerOptions options;
  options.modelPath = argv[4];
  options.baseOptionSelector = kBaseOptionSelector;
  options.runningMode = kRunningModeVideo;
  options.numResults = 1;
  options.minDetectionConfidence = options.minPresenceConfidence = options.minTrackingConfidence = 0.5f;
  void* landmarker = nullptr;
  char* error = nullptr;
  if (const int32_t status = library->create(&options, &landmarker, &error); status != 0 || landmarker == nullptr)
    return failed(std::string("cannot make a pose landmarker of ") + argv[4] + ": " + library->reason(status, error));
  const int outcome = record(*library, landmarker, *width, *height);
  if (const int32_t status = library->close(landmarker, &error); status != 0 && outcome == 0)
    return failed("the pose landmarker did not close: " + library->reason(status, error));
  return outcome;
}

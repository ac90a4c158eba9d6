// The library's own code built again with AddressSanitizer (ONNX Runtime is not instrumented):
// landmarkers made and closed many times, and many detections whose results are closed, touch no
// freed or foreign memory and leave nothing behind. The entry points are this program's own,
// bound by name as a caller of the library binds them.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstddef>
#include <string>

#include "Footage.h"
#include "platform/mediapipe/interface/MediaPipeCInterface.h"

// AddressSanitizer's count of the bytes its allocator holds for the program (GCC ships no header).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();

namespace kanvel::mediapipe::testing {
namespace {

struct EntryPoints {
  mpc::LandmarkerCreateFunction handCreate, poseCreate;
  mpc::ImageCreateFunction imageCreate;
  mpc::HandDetectFunction handDetect;
  mpc::PoseDetectFunction poseDetect;
  mpc::HandCloseResultFunction handCloseResult;
  mpc::PoseCloseResultFunction poseCloseResult;
  mpc::ImageFreeFunction imageFree;
  mpc::LandmarkerCloseFunction handClose, poseClose;
  mpc::ErrorFreeFunction errorFree;
};

template <class F>
F bound(const char* name) {
  auto f = reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name));
  EXPECT_NE(f, nullptr) << name;
  return f;
}

const EntryPoints& entryPoints() {
  static const EntryPoints e{
      bound<mpc::LandmarkerCreateFunction>("MpHandLandmarkerCreate"),
      bound<mpc::LandmarkerCreateFunction>("MpPoseLandmarkerCreate"),
      bound<mpc::ImageCreateFunction>("MpImageCreateFromCVPixelBuffer"),
      bound<mpc::HandDetectFunction>("MpHandLandmarkerDetectForVideo"),
      bound<mpc::PoseDetectFunction>("MpPoseLandmarkerDetectForVideo"),
      bound<mpc::HandCloseResultFunction>("MpHandLandmarkerCloseResult"),
      bound<mpc::PoseCloseResultFunction>("MpPoseLandmarkerCloseResult"),
      bound<mpc::ImageFreeFunction>("MpImageFree"),
      bound<mpc::LandmarkerCloseFunction>("MpHandLandmarkerClose"),
      bound<mpc::LandmarkerCloseFunction>("MpPoseLandmarkerClose"),
      bound<mpc::ErrorFreeFunction>("MpErrorFree"),
  };
  return e;
}

mpc::LandmarkerOptions options(const std::string& path, int numResults) {
  mpc::LandmarkerOptions o;
  o.modelPath = path.c_str();
  o.delegate = mpc::kDelegateGPU;
  o.runningMode = mpc::kRunningModeVideo;
  o.numResults = numResults;
  o.minDetectionConfidence = o.minPresenceConfidence = o.minTrackingConfidence = 0.5f;
  return o;
}

void* create(bool hand, const std::string& bundle) {
  const auto& e = entryPoints();
  const auto o = options(bundle, hand ? 2 : 1);
  void* landmarker = nullptr;
  char* error = nullptr;
  const auto status = (hand ? e.handCreate : e.poseCreate)(&o, &landmarker, &error);
  EXPECT_EQ(status, 0) << (error ? error : "");
  if (error != nullptr) e.errorFree(error);
  return landmarker;
}

void close(bool hand, void* landmarker) {
  char* error = nullptr;
  EXPECT_EQ((hand ? entryPoints().handClose : entryPoints().poseClose)(landmarker, &error), 0);
  if (error != nullptr) entryPoints().errorFree(error);
}

const std::string kHandBundle = std::string(KANVEL_MEDIAPIPE_BUNDLE_DIR) + "/hand_landmarker.task";
const std::string kPoseBundle = std::string(KANVEL_MEDIAPIPE_BUNDLE_DIR) + "/pose_landmarker_heavy.task";

// While one landmarker of each kind stays open, as the hand tracker keeps its four, the others share
// its loaded graphs; the first rounds close everything, so the graphs are unloaded and loaded again.
TEST(MediaPipeSanitized, AHundredLandmarkersOfEachKindAreMadeAndClosed) {
  void* keptHand = nullptr;
  void* keptPose = nullptr;
  for (int i = 0; i < 100; ++i) {
    void* hand = create(true, kHandBundle);
    void* pose = create(false, kPoseBundle);
    ASSERT_NE(hand, nullptr);
    ASSERT_NE(pose, nullptr);
    if (i == 3) {
      keptHand = hand, keptPose = pose;
      continue;
    }
    close(true, hand);
    close(false, pose);
  }
  close(true, keptHand);
  close(false, keptPose);
  // A failed creation and a closed or foreign handle leave nothing behind either.
  const auto& e = entryPoints();
  const std::string missing = kHandBundle + ".missing";
  const auto o = options(missing, 1);
  void* none = nullptr;
  char* error = nullptr;
  EXPECT_NE(e.handCreate(&o, &none, &error), 0);
  ASSERT_NE(error, nullptr);
  e.errorFree(error);
  error = nullptr;
  int notALandmarker = 0;
  EXPECT_NE(e.handClose(&notALandmarker, &error), 0);
  e.errorFree(error);
}

TEST(MediaPipeSanitized, AThousandDetectionsWithTheirResultsClosedHoldNoMemory) {
  const auto& e = entryPoints();
  const Frame frame = loadImage(footageFolder() / "hand_test_image.jpg");
  ASSERT_GT(frame.width, 0);
  void* hand = create(true, kHandBundle);
  void* pose = create(false, kPoseBundle);
  const auto view = frame.view();
  std::size_t afterWarmUp = 0;
  for (int i = 1; i <= 1020; ++i) {
    void* image = nullptr;
    char* error = nullptr;
    ASSERT_EQ(e.imageCreate(&view, &image, &error), 0);
    mpc::HandResult hands;
    ASSERT_EQ(e.handDetect(hand, image, nullptr, 40 * i, &hands, &error), 0) << error;
    ASSERT_EQ(hands.landmarksCount, 1u);
    e.handCloseResult(&hands);
    if (i % 10 == 0) {
      mpc::PoseResult poses;
      ASSERT_EQ(e.poseDetect(pose, image, nullptr, 40 * i, &poses, &error), 0) << error;
      e.poseCloseResult(&poses);
    }
    // A refused call's error text is freed as well.
    mpc::HandResult refused;
    EXPECT_NE(e.handDetect(hand, image, nullptr, 40 * i, &refused, &error), 0);
    e.handCloseResult(&refused);
    e.errorFree(error);
    e.imageFree(image);
    if (i == 20) afterWarmUp = __sanitizer_get_current_allocated_bytes();
  }
  const std::size_t after = __sanitizer_get_current_allocated_bytes();
  // One result left open would be 1.7 kB a call: 1.7 MB over the thousand.
  EXPECT_LT(after, afterWarmUp + 64 * 1024) << "grew by " << (after - afterWarmUp) << " bytes";
  close(true, hand);
  close(false, pose);
}

}  // namespace
}  // namespace kanvel::mediapipe::testing

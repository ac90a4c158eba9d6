#pragma once

#include <cstddef>
#include <cstdint>

// The records and entry points of the MediaPipe Tasks C library: what our own libmediapipe_c.so
// serves and what the landmarkers of packages/landmarka call. The library is opened at run time, so
// these are the only description of its interface the build has, below both of them: every offset
// is pinned below, and a test double library written against raw byte offsets checks them. Every field is explicit, padding included, so that a
// zero-initialised record has no byte left undefined.
namespace kanvel::mediapipe::mpc {

// Creation options, the same layout for the hand and the pose landmarker.
struct LandmarkerOptions {
  const void* modelBuffer = nullptr;
  uint32_t modelBufferLength = 0;
  uint32_t reserved0 = 0;
  const char* modelPath = nullptr;  // zero-terminated UTF-8
  int32_t delegate = 0;             // 1: the GPU delegate
  int32_t reserved1 = 0;
  int32_t baseOptionSelector = 0;   // 2
  uint8_t reserved2[20] = {};
  int32_t runningMode = 0;          // 2: video
  int32_t numResults = 0;           // hands or poses to find
  float minDetectionConfidence = 0;
  float minPresenceConfidence = 0;
  float minTrackingConfidence = 0;
  int32_t outputSegmentationMasks = 0;
  void* resultCallback = nullptr;
};

inline constexpr int32_t kDelegateGPU = 1;
inline constexpr int32_t kBaseOptionSelector = 2;
inline constexpr int32_t kRunningModeVideo = 2;

// The region of one hand detection. Bottom comes before right.
struct RegionOfInterest {
  int32_t hasRegion = 0;
  float left = 0;
  float top = 0;
  float bottom = 0;
  float right = 0;
  int32_t rotationDegrees = 0;
};

// One list of a result: its items and their count.
struct List {
  void* items = nullptr;
  uint32_t count = 0;
  uint32_t reserved = 0;
};

struct Category {
  int32_t index = 0;
  float score = 0;
  const char* categoryName = nullptr;
  const char* displayName = nullptr;
};

struct Landmark {
  float x = 0, y = 0, z = 0;
  uint8_t hasVisibility = 0;
  uint8_t reserved0[3] = {};
  float visibility = 0;
  uint8_t hasPresence = 0;
  uint8_t reserved1[3] = {};
  float presence = 0;
  const char* name = nullptr;
};

// How sure the model is that a point is in the picture and in sight. It answers two ways: visibility
// (not hidden) and presence (inside the picture at all); a point outside the picture can come with a
// high visibility, so what the application calls visibility is the lesser of the two.
inline float seenShare(const Landmark& point) {
  const float visibility = point.hasVisibility != 0 ? point.visibility : 1.0f;
  if (point.hasPresence == 0) return visibility;
  return point.presence < visibility ? point.presence : visibility;
}

struct HandResult {
  List* handedness = nullptr;
  uint32_t handednessCount = 0;
  uint32_t reserved0 = 0;
  List* landmarks = nullptr;
  uint32_t landmarksCount = 0;
  uint32_t reserved1 = 0;
  List* worldLandmarks = nullptr;
  uint32_t worldLandmarksCount = 0;
  uint32_t reserved2 = 0;
};

struct PoseResult {
  void* segmentationMasks = nullptr;
  uint32_t segmentationMasksCount = 0;
  uint32_t reserved0 = 0;
  List* landmarks = nullptr;
  uint32_t landmarksCount = 0;
  uint32_t reserved1 = 0;
  List* worldLandmarks = nullptr;
  uint32_t worldLandmarksCount = 0;
  uint32_t reserved2 = 0;
};

// Linux has no CoreVideo pixel buffer: the image-creation entry point takes this view of one
// locked BGRA buffer instead. The pixels stay ours and must outlive the image.
struct PixelBufferView {
  const uint8_t* baseAddress = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  uint64_t bytesPerRow = 0;
  uint32_t pixelFormat = 0;  // four-character code, 'BGRA'
  uint32_t reserved = 0;
};

// The crops run through OpenCV's warpAffine, whose remapping takes images with sides below 32767
// (SHRT_MAX) only: the library refuses a larger image when it is wrapped, not on every detection after.
inline constexpr int32_t kMaxImageSide = 32766;
inline constexpr uint32_t kPixelFormatBGRA = 0x42475241;  // 'BGRA'

using LandmarkerCreateFunction = int32_t (*)(const LandmarkerOptions* options, void** landmarker, char** error);
using ImageCreateFunction = int32_t (*)(const PixelBufferView* pixelBuffer, void** image, char** error);
using HandDetectFunction = int32_t (*)(void* landmarker, void* image, const RegionOfInterest* region,
                                       int64_t timestampMs, HandResult* result, char** error);
using PoseDetectFunction = int32_t (*)(void* landmarker, void* image, const void* options, int64_t timestampMs,
                                       PoseResult* result, char** error);
using HandCloseResultFunction = void (*)(HandResult* result);
using PoseCloseResultFunction = void (*)(PoseResult* result);
using ImageFreeFunction = void (*)(void* image);
using LandmarkerCloseFunction = int32_t (*)(void* landmarker, char** error);
using ErrorFreeFunction = void (*)(char* error);

static_assert(sizeof(void*) == 8, "the library's records are laid out for 64-bit pointers");

static_assert(sizeof(LandmarkerOptions) == 88);
static_assert(offsetof(LandmarkerOptions, modelBuffer) == 0);
static_assert(offsetof(LandmarkerOptions, modelBufferLength) == 8);
static_assert(offsetof(LandmarkerOptions, modelPath) == 16);
static_assert(offsetof(LandmarkerOptions, delegate) == 24);
static_assert(offsetof(LandmarkerOptions, baseOptionSelector) == 32);
static_assert(offsetof(LandmarkerOptions, runningMode) == 56);
static_assert(offsetof(LandmarkerOptions, numResults) == 60);
static_assert(offsetof(LandmarkerOptions, minDetectionConfidence) == 64);
static_assert(offsetof(LandmarkerOptions, minPresenceConfidence) == 68);
static_assert(offsetof(LandmarkerOptions, minTrackingConfidence) == 72);
static_assert(offsetof(LandmarkerOptions, outputSegmentationMasks) == 76);
static_assert(offsetof(LandmarkerOptions, resultCallback) == 80);

static_assert(sizeof(RegionOfInterest) == 24);
static_assert(offsetof(RegionOfInterest, hasRegion) == 0);
static_assert(offsetof(RegionOfInterest, left) == 4);
static_assert(offsetof(RegionOfInterest, top) == 8);
static_assert(offsetof(RegionOfInterest, bottom) == 12);
static_assert(offsetof(RegionOfInterest, right) == 16);
static_assert(offsetof(RegionOfInterest, rotationDegrees) == 20);

static_assert(sizeof(List) == 16);
static_assert(offsetof(List, items) == 0);
static_assert(offsetof(List, count) == 8);

static_assert(offsetof(Category, score) == 4);
static_assert(offsetof(Category, categoryName) == 8);

static_assert(sizeof(Landmark) == 40);
static_assert(offsetof(Landmark, x) == 0);
static_assert(offsetof(Landmark, y) == 4);
static_assert(offsetof(Landmark, z) == 8);
static_assert(offsetof(Landmark, hasVisibility) == 12);
static_assert(offsetof(Landmark, visibility) == 16);

static_assert(offsetof(HandResult, handedness) == 0);
static_assert(offsetof(HandResult, handednessCount) == 8);
static_assert(offsetof(HandResult, landmarks) == 16);
static_assert(offsetof(HandResult, landmarksCount) == 24);
static_assert(offsetof(HandResult, worldLandmarks) == 32);
static_assert(offsetof(HandResult, worldLandmarksCount) == 40);

static_assert(offsetof(PoseResult, segmentationMasks) == 0);
static_assert(offsetof(PoseResult, segmentationMasksCount) == 8);
static_assert(offsetof(PoseResult, landmarks) == 16);
static_assert(offsetof(PoseResult, landmarksCount) == 24);
static_assert(offsetof(PoseResult, worldLandmarks) == 32);
static_assert(offsetof(PoseResult, worldLandmarksCount) == 40);

static_assert(sizeof(PixelBufferView) == 32);
static_assert(offsetof(PixelBufferView, baseAddress) == 0);
static_assert(offsetof(PixelBufferView, width) == 8);
static_assert(offsetof(PixelBufferView, height) == 12);
static_assert(offsetof(PixelBufferView, bytesPerRow) == 16);
static_assert(offsetof(PixelBufferView, pixelFormat) == 24);

}  // namespace kanvel::mediapipe::mpc

#pragma once

// The entry points and key constants of the face-kit engine library (libkanvel-facekit.so), as the
// face-tracking bridge binds them by name with dlopen/dlsym. Everything crosses the boundary as
// kanvel::cf values; images cross as a plain plane description wrapped in a cf::Opaque.
//
// Calling convention:
//   CVAFaceTrackingCreate(allocator, options, &tracker)   allocator is always null; 0 and a tracker
//                                                          (a cf::Opaque the caller releases) on success.
//                                                          When a model file stops it, it also writes
//                                                          which file and why into `options` under
//                                                          keys::createFailure (FaceKitKeys.h), so that
//                                                          the caller can say more than the code.
//   CVAFaceTrackingProcess(tracker, frame)                 0 when the frame was accepted; the result
//                                                          dictionary then arrives through the
//                                                          cf::Callback stored in the frame dictionary
//                                                          under kCVAFaceTracking_Callback (possibly on
//                                                          the calling thread, before Process returns).
//   CVAFaceTrackingCopySemantics(null, &semantics)         0 and a dictionary the caller releases.
//   CVAFaceTrackingGetAPIVersion()                         the interface version below.

#include <cstddef>
#include <cstdint>

#include "platform/cf/Value.h"

#define KANVEL_FACEKIT_EXPORT __attribute__((visibility("default")))

extern "C" {

// A bi-planar 4:2:0 frame (8 bits per sample, top row first): the luma plane and, for a colour frame,
// the interleaved Cb, Cr plane at half the width and height. A frame without a chroma plane is read
// as grey.
struct KanvelFaceKitImage {
  std::uint32_t pixelFormat;  // four-character code, '420f' or '420v'
  std::uint32_t width;
  std::uint32_t height;
  const std::uint8_t* luma;
  std::size_t lumaBytesPerRow;
  const std::uint8_t* chroma;  // may be null
  std::size_t chromaBytesPerRow;
};

typedef std::int32_t (*CVAFaceTrackingGetAPIVersionFunction)(void);
typedef std::int32_t (*CVAFaceTrackingCreateFunction)(const void* allocator, kanvel::cf::Dictionary* options,
                                                      kanvel::cf::Opaque** tracker);
typedef std::int32_t (*CVAFaceTrackingProcessFunction)(kanvel::cf::Opaque* tracker, kanvel::cf::Dictionary* frame);
typedef std::int32_t (*CVAFaceTrackingCopySemanticsFunction)(const void* reserved,
                                                             kanvel::cf::Dictionary** semantics);

KANVEL_FACEKIT_EXPORT std::int32_t CVAFaceTrackingGetAPIVersion(void);
KANVEL_FACEKIT_EXPORT std::int32_t CVAFaceTrackingCreate(const void* allocator, kanvel::cf::Dictionary* options,
                                                         kanvel::cf::Opaque** tracker);
KANVEL_FACEKIT_EXPORT std::int32_t CVAFaceTrackingProcess(kanvel::cf::Opaque* tracker, kanvel::cf::Dictionary* frame);
KANVEL_FACEKIT_EXPORT std::int32_t CVAFaceTrackingCopySemantics(const void* reserved,
                                                                kanvel::cf::Dictionary** semantics);

// Key constants: immortal cf::String objects owned by the library, valid while it is loaded.
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_Callback;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_Color;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_ColorMetaData;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_CameraColor;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_DetectedFaceAngleInfoRoll;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_DetectedFaceFaceID;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_DetectedFaceRect;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_DetectedFacesArray;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_Extrinsics;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_Intrinsics;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_LuxLevel;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_Meta;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_MetaVersion;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_NetworkFailureThresholdMultiplier;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_NumTrackedFaces;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_RobustTongue;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_Rotation;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_Timestamp;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_Translation;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_ColorOnly;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_RGBOnly;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_UseFaceDetector;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_TrackingFailureFieldOfViewModifier;
KANVEL_FACEKIT_EXPORT extern const kanvel::cf::String* const kCVAFaceTracking_FailureFOVModifier;

}  // extern "C"

namespace kanvel::facekit {

// 2: the image carries the chroma plane.
inline constexpr std::int32_t kAPIVersion = 2;
// Type code of the cf::Opaque that carries a KanvelFaceKitImage in the frame dictionary.
inline constexpr std::uint32_t kImageTypeCode = cf::fourCharCode("kfim");
// Type code of the engine's tracker object.
inline constexpr std::uint32_t kTrackerTypeCode = cf::fourCharCode("kftr");
inline constexpr std::uint32_t kPixelFormat420f = cf::fourCharCode("420f");
inline constexpr std::uint32_t kPixelFormat420v = cf::fourCharCode("420v");

// Process and Create error codes of this engine (the bridge passes them through as "unknown").
inline constexpr std::int32_t kErrorBadArgument = -6700;
inline constexpr std::int32_t kErrorModelUnavailable = -6701;
inline constexpr std::int32_t kErrorBadImage = -6702;

}  // namespace kanvel::facekit

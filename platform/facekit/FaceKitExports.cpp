// The exported entry points: they read the bridge's option and frame dictionaries, run the tracker
// and deliver the result dictionary through the frame's callback.

#include <cmath>
#include <mutex>
#include <string>

#include "platform/cf/Geometry.h"
#include "platform/facekit/FaceKitInterface.h"
#include "platform/facekit/FaceKitKeys.h"
#include "platform/facekit/FaceKitResources.h"
#include "platform/onnxruntime/OnnxRuntimeLibrary.h"
#include "platform/facekit/FaceKitTracker.h"

#define KANVEL_KEY(symbol, text)                                                          \
  static const kanvel::cf::String symbol##Storage(kanvel::cf::String::Immortal{}, text); \
  extern "C" const kanvel::cf::String* const symbol = &symbol##Storage;

KANVEL_KEY(kCVAFaceTracking_Callback, kanvel::facekit::keys::callback)
KANVEL_KEY(kCVAFaceTracking_Color, kanvel::facekit::keys::color)
KANVEL_KEY(kCVAFaceTracking_ColorMetaData, kanvel::facekit::keys::colorMetaData)
KANVEL_KEY(kCVAFaceTracking_CameraColor, kanvel::facekit::keys::cameraColor)
KANVEL_KEY(kCVAFaceTracking_DetectedFaceAngleInfoRoll, kanvel::facekit::keys::detectedFaceAngleRoll)
KANVEL_KEY(kCVAFaceTracking_DetectedFaceFaceID, kanvel::facekit::keys::detectedFaceFaceID)
KANVEL_KEY(kCVAFaceTracking_DetectedFaceRect, kanvel::facekit::keys::detectedFaceRect)
KANVEL_KEY(kCVAFaceTracking_DetectedFacesArray, kanvel::facekit::keys::detectedFacesArray)
KANVEL_KEY(kCVAFaceTracking_Extrinsics, kanvel::facekit::keys::extrinsics)
KANVEL_KEY(kCVAFaceTracking_Intrinsics, kanvel::facekit::keys::intrinsics)
KANVEL_KEY(kCVAFaceTracking_LuxLevel, kanvel::facekit::keys::luxLevel)
KANVEL_KEY(kCVAFaceTracking_Meta, kanvel::facekit::keys::meta)
KANVEL_KEY(kCVAFaceTracking_MetaVersion, kanvel::facekit::keys::metaVersion)
KANVEL_KEY(kCVAFaceTracking_NetworkFailureThresholdMultiplier, kanvel::facekit::keys::networkFailureThresholdMultiplier)
KANVEL_KEY(kCVAFaceTracking_NumTrackedFaces, kanvel::facekit::keys::numTrackedFaces)
KANVEL_KEY(kCVAFaceTracking_RobustTongue, kanvel::facekit::keys::robustTongue)
KANVEL_KEY(kCVAFaceTracking_Rotation, kanvel::facekit::keys::rotation)
KANVEL_KEY(kCVAFaceTracking_Timestamp, kanvel::facekit::keys::timestamp)
KANVEL_KEY(kCVAFaceTracking_Translation, kanvel::facekit::keys::translation)
KANVEL_KEY(kCVAFaceTracking_ColorOnly, kanvel::facekit::keys::rgbOnly)
KANVEL_KEY(kCVAFaceTracking_RGBOnly, kanvel::facekit::keys::rgbOnly)
KANVEL_KEY(kCVAFaceTracking_UseFaceDetector, kanvel::facekit::keys::useFaceDetector)
KANVEL_KEY(kCVAFaceTracking_TrackingFailureFieldOfViewModifier, kanvel::facekit::keys::failureFOVModifier)
KANVEL_KEY(kCVAFaceTracking_FailureFOVModifier, kanvel::facekit::keys::failureFOVModifier)

namespace {

using namespace kanvel;
using namespace kanvel::facekit;

// One tracker object per Create; calls on it are serialised (the bridge uses one thread anyway).
struct Tracker {
  std::mutex lock;
  std::unique_ptr<FaceKitTracker> tracker;
};

cf::Ref<cf::Data> floatData(const float* values, std::size_t count) { return cf::Data::make(values, count * sizeof(float)); }

template <std::size_t N>
cf::Ref<cf::Array> numberArray(const std::array<double, N>& values) {
  auto array = cf::Array::make();
  for (double v : values) array->append(cf::Number::makeDouble(v));
  return array;
}

cf::Ref<cf::Array> matrixRows(const std::array<double, 9>& m) {
  auto rows = cf::Array::make();
  for (int i = 0; i < 3; ++i) rows->append(numberArray(std::array<double, 3>{m[i * 3], m[i * 3 + 1], m[i * 3 + 2]}));
  return rows;
}

// The face's points and mesh, the same in the smoothed and the raw entry: made once a frame.
struct FaceGeometry {
  cf::Ref<cf::Data> landmarks;
  cf::Ref<cf::Data> vertices;
};

FaceGeometry geometryOf(const TrackedFace& face) {
  std::vector<float> points;
  points.reserve(face.landmarks.size() * 2);
  for (const auto& p : face.landmarks) points.push_back(float(p.x)), points.push_back(float(p.y));
  return {floatData(points.data(), points.size()),
          floatData(face.mesh.empty() ? nullptr : face.mesh.front().data(), face.mesh.size() * 3)};
}

cf::Ref<cf::Dictionary> faceData(const FaceState& state, const FaceGeometry& shape) {
  auto animation = cf::Dictionary::make();
  animation->set("blendshapes", floatData(state.blendshapes.data(), state.blendshapes.size()));
  // The blendshape model has no tongue.
  animation->set("tongue_out", cf::Number::makeDouble(0));
  animation->set("gaze", numberArray(state.gaze));
  animation->set("left_eye_pitch", cf::Number::makeDouble(state.leftEyePitch));
  animation->set("left_eye_yaw", cf::Number::makeDouble(state.leftEyeYaw));
  animation->set("right_eye_pitch", cf::Number::makeDouble(state.rightEyePitch));
  animation->set("right_eye_yaw", cf::Number::makeDouble(state.rightEyeYaw));
  animation->set("studio_blink_left", cf::Number::makeDouble(state.blendshapes[keys::eyeBlink_L]));
  animation->set("studio_blink_right", cf::Number::makeDouble(state.blendshapes[keys::eyeBlink_R]));
  animation->set("virtual_blink_left", cf::Number::makeDouble(state.blendshapes[keys::eyeBlink_L]));
  animation->set("virtual_blink_right", cf::Number::makeDouble(state.blendshapes[keys::eyeBlink_R]));

  auto geometry = cf::Dictionary::make();
  geometry->set("landmarks", shape.landmarks);
  geometry->set("vertices", shape.vertices);
  geometry->set("left_eye", numberArray(state.leftEye));
  geometry->set("right_eye", numberArray(state.rightEye));

  auto pose = cf::Dictionary::make();
  pose->set("rotation", matrixRows(state.pose.rotation));
  pose->set("translation", numberArray(state.pose.translation));

  auto data = cf::Dictionary::make();
  data->set("animation", animation);
  data->set("geometry", geometry);
  data->set("pose", pose);
  return data;
}

cf::Ref<cf::Dictionary> rectDictionary(const NormalizedRect& r) { return cf::makeRectDictionary({r.x, r.y, r.width, r.height}); }

cf::Ref<cf::Dictionary> resultDictionary(const FrameAnalysis& analysis) {
  auto result = cf::Dictionary::make();
  auto detected = cf::Array::make();
  for (std::size_t i = 0; i < analysis.detections.size(); ++i) {
    const auto& d = analysis.detections[i];
    auto entry = cf::Dictionary::make();
    entry->set("Rect", rectDictionary(d.rect));
    entry->set("AngleInfoRoll", cf::Number::makeDouble(d.roll));
    entry->set("AngleInfoPitch", cf::Number::makeDouble(0));
    entry->set("AngleInfoYaw", cf::Number::makeDouble(0));
    entry->set("FaceID", cf::Number::makeInteger(std::int64_t(i)));
    detected->append(entry);
  }
  result->set("DetectedFacesArray", detected);

  auto tracked = cf::Array::make();
  if (analysis.face) {
    const auto& face = *analysis.face;
    auto entry = cf::Dictionary::make();
    entry->set("face_id", cf::String::make("0"));
    entry->set("confidence", cf::Number::makeDouble(face.confidence));
    entry->set("confidence_level", cf::Number::makeInteger(face.confidence >= 0.8 ? 2 : face.confidence >= 0.5 ? 1 : 0));
    entry->set("failure_type", cf::Number::makeInteger(0));
    entry->set("exceeded_default_thresholds_mask", cf::Number::makeInteger(0));
    entry->set("AngleInfoRoll", cf::Number::makeDouble(face.smooth.pose.roll));
    entry->set("AngleInfoPitch", cf::Number::makeDouble(face.smooth.pose.pitch));
    entry->set("AngleInfoYaw", cf::Number::makeDouble(face.smooth.pose.yaw));
    entry->set("Rect", rectDictionary(face.rect));
    auto debug = cf::Dictionary::make();
    debug->set("recognition_framework_version", cf::String::make("kanvel-facekit mediapipe-face-landmarker 3"));
    // No identity model: the identity entries are present and empty.
    debug->set("faceprint_snapshot_coefficients", cf::Data::make(nullptr, 0));
    debug->set("identity_snapshot_coefficients", cf::Data::make(nullptr, 0));
    entry->set("debug", debug);
    entry->set("identity_coefficients", cf::Data::make(nullptr, 0));
    const FaceGeometry shape = geometryOf(face);
    entry->set("smooth_data", faceData(face.smooth, shape));
    entry->set("raw_data", faceData(face.raw, shape));
    tracked->append(entry);
  }
  result->set("tracked_faces", tracked);
  return result;
}

std::vector<SeedBox> readSeeds(cf::Dictionary& frame) {
  std::vector<SeedBox> seeds;
  auto* array = cf::as<cf::Array>(frame.find(keys::detectedFacesArray));
  if (array == nullptr) return seeds;
  for (std::size_t i = 0; i < array->count() && seeds.size() < 8; ++i) {
    auto* entry = cf::as<cf::Dictionary>(array->at(i));
    cf::Rect rect;
    if (entry == nullptr || !cf::rectFromDictionary(cf::as<cf::Dictionary>(entry->find(keys::detectedFaceRect)), rect)) continue;
    if (!(rect.width > 0 && rect.height > 0 && std::isfinite(rect.x) && std::isfinite(rect.y))) continue;
    SeedBox seed;
    seed.rect = {rect.x, rect.y, rect.width, rect.height};
    if (auto* roll = cf::as<cf::Number>(entry->find(keys::detectedFaceAngleRoll))) seed.roll = roll->doubleValue();
    seeds.push_back(seed);
  }
  return seeds;
}

std::string_view problemName(platform::vision::OnnxError problem) {
  switch (problem) {
    case platform::vision::OnnxError::modelMissing: return keys::problemMissing;
    case platform::vision::OnnxError::notAFile: return keys::problemNotAFile;
    case platform::vision::OnnxError::unopenable: return keys::problemUnopenable;
    case platform::vision::OnnxError::runtimeFailed: return keys::problemUnreadable;
    case platform::vision::OnnxError::shapeMismatch: return keys::problemOtherGraph;
  }
  return keys::problemUnreadable;
}

// The options are the caller's mutable copy: the only way back for more than a number.
void tellFailure(cf::Dictionary* options, const ModelFailure& failure) {
  if (options == nullptr) return;
  auto entry = cf::Dictionary::make();
  entry->set(keys::failureFile, cf::String::make(failure.file.string()));
  entry->set(keys::failureProblem, cf::String::make(problemName(failure.problem)));
  entry->set(keys::failureDetail, cf::String::make(failure.detail));
  options->set(keys::createFailure, entry);
}

CameraMatrix readCamera(cf::Dictionary& frame) {
  CameraMatrix camera;
  auto* calibration = cf::as<cf::Dictionary>(frame.find(keys::cameraColor));
  auto* rows = calibration ? cf::as<cf::Array>(calibration->find(keys::intrinsics)) : nullptr;
  if (rows == nullptr || rows->count() < 3) return camera;
  auto at = [&](std::size_t row, std::size_t column) {
    auto* r = cf::as<cf::Array>(rows->at(row));
    auto* n = r ? cf::as<cf::Number>(r->at(column)) : nullptr;
    return n ? n->doubleValue() : 0.0;
  };
  camera = {at(0, 0), at(1, 1), at(0, 2), at(1, 2)};
  return camera;
}

}  // namespace

extern "C" {

std::int32_t CVAFaceTrackingGetAPIVersion(void) { return kAPIVersion; }

std::int32_t CVAFaceTrackingCreate(const void*, cf::Dictionary* options, cf::Opaque** tracker) {
  if (tracker == nullptr) return kErrorBadArgument;
  *tracker = nullptr;
  // One tracked face is all this engine does; other option values change nothing here.
  if (options != nullptr) {
    if (auto* count = cf::as<cf::Number>(options->find(keys::numTrackedFaces)); count && count->exactInt64().value_or(1) < 1)
      return kErrorBadArgument;
  }
  // The runtime beside the engine, by the rule of every library the application loads; the
  // application judges the same file and says why when this fails.
  if (!platform::onnxruntime::loadRuntime(ownLibraryDirectory()).ok) return kErrorModelUnavailable;
  ModelFailure failure;
  auto engine = FaceKitTracker::open(modelsDirectory(), failure);
  if (!engine) {
    tellFailure(options, failure);
    return kErrorModelUnavailable;
  }
  auto* object = new Tracker{{}, std::move(engine)};
  *tracker = cf::Opaque::make(kTrackerTypeCode, object, [](void* p) { delete static_cast<Tracker*>(p); }).detach();
  return 0;
}

std::int32_t CVAFaceTrackingProcess(cf::Opaque* trackerObject, cf::Dictionary* frame) {
  if (trackerObject == nullptr || trackerObject->typeCode() != kTrackerTypeCode || frame == nullptr) return kErrorBadArgument;
  auto* callback = cf::as<cf::Callback>(frame->find(keys::callback));
  auto* color = cf::as<cf::Opaque>(frame->find(keys::color));
  if (callback == nullptr || color == nullptr || color->typeCode() != kImageTypeCode) return kErrorBadArgument;
  const auto* image = static_cast<const KanvelFaceKitImage*>(color->pointer());
  if (image == nullptr || image->luma == nullptr || image->width < 16 || image->height < 16 ||
      image->lumaBytesPerRow < image->width || (image->pixelFormat & ~0x10u) != (kPixelFormat420f & ~0x10u) ||
      (image->chroma != nullptr && image->chromaBytesPerRow < (image->width + 1) / 2 * 2))
    return kErrorBadImage;

  double timestamp = 0;
  cf::secondsFromTimeDictionary(cf::as<cf::Dictionary>(frame->find(keys::timestamp)), timestamp);
  const auto seeds = readSeeds(*frame);
  const auto camera = readCamera(*frame);

  auto* tracker = static_cast<Tracker*>(trackerObject->pointer());
  FrameAnalysis analysis;
  {
    std::lock_guard guard(tracker->lock);
    analysis = tracker->tracker->analyze(*image, seeds, camera, timestamp);
  }
  // Delivered before returning: the image belongs to the caller only for the duration of the call.
  auto result = resultDictionary(analysis);
  callback->invoke(result.get());
  return 0;
}

std::int32_t CVAFaceTrackingCopySemantics(const void*, cf::Dictionary** semantics) {
  if (semantics == nullptr) return kErrorBadArgument;
  auto dictionary = cf::Dictionary::make();
  auto blendshapes = cf::Array::make();
  for (auto name : keys::kBlendshapeNames) blendshapes->append(cf::String::make(name));
  dictionary->set("blendshape_names", blendshapes);
  auto landmarks = cf::Array::make();
  for (const auto& name : landmarkNames()) landmarks->append(cf::String::make(name));
  dictionary->set("landmark_names", landmarks);
  auto mesh = cf::Dictionary::make();
  mesh->set("mesh_vertices", cf::Data::make(nullptr, 0));
  mesh->set("mesh_quad_indices", cf::Data::make(nullptr, 0));
  dictionary->set("mesh", mesh);
  *semantics = dictionary.detach();
  return 0;
}

}  // extern "C"

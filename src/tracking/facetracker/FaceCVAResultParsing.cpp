#include "tracking/facetracker/FaceCVAResultParsing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/cf/Geometry.h"

namespace kanvel {
namespace {

float numberOrZero(cf::Value* value) {
  auto* number = cf::as<cf::Number>(value);
  return number ? static_cast<float>(number->doubleValue()) : 0.0f;
}

void readFloat(cf::Dictionary* dictionary, std::string_view key, float& field) {
  double value = field;
  if (FaceCVADictGetDouble(dictionary, key, value)) field = static_cast<float>(value);
}

// The animation fields are set whenever the dictionary exists, missing ones to 0.
float floatOrZero(cf::Dictionary* dictionary, std::string_view key) {
  double value = 0;
  FaceCVADictGetDouble(dictionary, key, value);
  return static_cast<float>(value);
}

void readInteger(cf::Dictionary* dictionary, std::string_view key, std::int64_t& field) {
  FaceCVADictGetInteger(dictionary, key, field);
}

bool readRect(cf::Dictionary* dictionary, std::string_view key, float& x, float& y, float& width, float& height) {
  cf::Rect rect;
  if (!cf::rectFromDictionary(FaceCVADictGetDict(dictionary, key), rect)) return false;
  x = static_cast<float>(rect.x), y = static_cast<float>(rect.y);
  width = static_cast<float>(rect.width), height = static_cast<float>(rect.height);
  return true;
}

std::vector<std::string> stringElements(cf::Array* array) {
  std::vector<std::string> result;
  if (array == nullptr) return result;
  for (std::size_t i = 0; i < array->count(); ++i) {
    if (auto* text = cf::as<cf::String>(array->at(i))) result.push_back(text->text());
  }
  return result;
}

FaceCVADetectedFaceBox makeDetectedBox(cf::Dictionary* entry) {
  FaceCVADetectedFaceBox box;
  box.visionBottomLeftOrigin = false;
  if (!readRect(entry, "Rect", box.x, box.y, box.width, box.height)) readRect(entry, "rect", box.x, box.y, box.width, box.height);
  double roll = 0;
  if (!FaceCVADictGetDouble(entry, "AngleInfoRoll", roll)) FaceCVADictGetDouble(entry, "angle_roll", roll);
  box.roll = static_cast<float>(roll);
  box.pitch = floatOrZero(entry, "AngleInfoPitch");
  box.yaw = floatOrZero(entry, "AngleInfoYaw");
  readInteger(entry, "FaceID", box.detectorFaceID);
  return box;
}

bool isNearIdentity(const std::vector<float>& m) {
  static constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (m.size() < 9) return true;
  for (int i = 0; i < 9; ++i) {
    if (std::abs(m[i] - kIdentity[i]) > 0.001f) return false;
  }
  return true;
}

}  // namespace

cf::Array* FaceCVADictGetArray(cf::Dictionary* d, std::string_view key) { return d ? cf::as<cf::Array>(d->find(key)) : nullptr; }
cf::Dictionary* FaceCVADictGetDict(cf::Dictionary* d, std::string_view key) { return d ? cf::as<cf::Dictionary>(d->find(key)) : nullptr; }
cf::Data* FaceCVADictGetData(cf::Dictionary* d, std::string_view key) { return d ? cf::as<cf::Data>(d->find(key)) : nullptr; }
cf::String* FaceCVADictGetString(cf::Dictionary* d, std::string_view key) { return d ? cf::as<cf::String>(d->find(key)) : nullptr; }

bool FaceCVADictGetDouble(cf::Dictionary* d, std::string_view key, double& value) {
  auto* number = d ? cf::as<cf::Number>(d->find(key)) : nullptr;
  if (number == nullptr) return false;
  value = number->doubleValue();
  return true;
}

bool FaceCVADictGetInteger(cf::Dictionary* d, std::string_view key, std::int64_t& value) {
  auto* number = d ? cf::as<cf::Number>(d->find(key)) : nullptr;
  if (number == nullptr) return false;
  const auto exact = number->exactInt64();
  if (!exact) return false;
  value = *exact;
  return true;
}

std::optional<std::vector<std::uint8_t>> FaceCVADataCopy(cf::Data* data) {
  if (data == nullptr) return std::nullopt;
  return data->bytes();
}

std::vector<float> FaceCVANumbersFromFloatData(cf::Data* data, std::size_t maximum) {
  std::vector<float> numbers;
  if (data == nullptr || data->size() < sizeof(float)) return numbers;
  const std::size_t count = std::min(data->size() / sizeof(float), maximum);
  numbers.resize(count);
  // memcpy rather than a cast: the bytes carry no alignment promise.
  if (count > 0) std::memcpy(numbers.data(), data->bytes().data(), count * sizeof(float));
  return numbers;
}

std::vector<std::uint32_t> FaceCVAUInt32sFromData(cf::Data* data, std::size_t maximum) {
  std::vector<std::uint32_t> numbers;
  if (data == nullptr || data->size() < sizeof(std::uint32_t)) return numbers;
  const std::size_t count = std::min(data->size() / sizeof(std::uint32_t), maximum);
  numbers.resize(count);
  if (count > 0) std::memcpy(numbers.data(), data->bytes().data(), count * sizeof(std::uint32_t));
  return numbers;
}

std::vector<float> FaceCVAFloat3FromArray(cf::Array* array) {
  std::vector<float> values{0, 0, 0};
  if (array == nullptr) return values;
  for (std::size_t i = 0; i < std::min<std::size_t>(3, array->count()); ++i) values[i] = numberOrZero(array->at(i));
  return values;
}

void FaceCVAParseAnimation(cf::Dictionary* animation, FaceCVATrackedFaceResult* face) {
  if (animation == nullptr || face == nullptr) return;
  face->blendshapes = FaceCVANumbersFromFloatData(FaceCVADictGetData(animation, "blendshapes"), FaceCVAMaxBlendshapeCount);
  face->tongueOut = floatOrZero(animation, "tongue_out");
  face->gazeXYZ = FaceCVAFloat3FromArray(FaceCVADictGetArray(animation, "gaze"));
  face->leftEyePitch = floatOrZero(animation, "left_eye_pitch");
  face->leftEyeYaw = floatOrZero(animation, "left_eye_yaw");
  face->rightEyePitch = floatOrZero(animation, "right_eye_pitch");
  face->rightEyeYaw = floatOrZero(animation, "right_eye_yaw");
  face->studioBlinkLeft = floatOrZero(animation, "studio_blink_left");
  face->studioBlinkRight = floatOrZero(animation, "studio_blink_right");
  face->virtualBlinkLeft = floatOrZero(animation, "virtual_blink_left");
  face->virtualBlinkRight = floatOrZero(animation, "virtual_blink_right");
}

void FaceCVAParseGeometry(cf::Dictionary* geometry, FaceCVATrackedFaceResult* face) {
  if (geometry == nullptr || face == nullptr) return;
  cf::Data* landmarks = FaceCVADictGetData(geometry, "landmarks");
  if (landmarks == nullptr) landmarks = FaceCVADictGetData(geometry, "Landmarks");
  if (auto numbers = FaceCVANumbersFromFloatData(landmarks, FaceCVAMaxLandmarkNumbers); !numbers.empty()) face->landmarkXY = std::move(numbers);

  cf::Data* mesh = FaceCVADictGetData(geometry, "vertices");
  if (mesh == nullptr) mesh = FaceCVADictGetData(geometry, "Vertices");
  if (mesh == nullptr) mesh = FaceCVADictGetData(geometry, "mesh_vertices");
  if (auto numbers = FaceCVANumbersFromFloatData(mesh, FaceCVAMaxMeshNumbers); !numbers.empty()) face->meshXYZ = std::move(numbers);

  auto nonZero = [](const std::vector<float>& v) { return v[0] != 0 || v[1] != 0 || v[2] != 0; };
  if (auto* left = FaceCVADictGetArray(geometry, "left_eye")) {
    if (auto values = FaceCVAFloat3FromArray(left); nonZero(values)) face->leftEyeXYZ = values;
  }
  if (auto* right = FaceCVADictGetArray(geometry, "right_eye")) {
    if (auto values = FaceCVAFloat3FromArray(right); nonZero(values)) face->rightEyeXYZ = values;
  }
}

void FaceCVAParsePose(cf::Dictionary* pose, FaceCVATrackedFaceResult* face) {
  if (pose == nullptr || face == nullptr) return;
  std::vector<float> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::vector<float> translation{0, 0, 0};
  if (auto* rows = FaceCVADictGetArray(pose, "rotation"); rows != nullptr && rows->count() > 2) {
    for (std::size_t i = 0; i < 3; ++i) {
      auto* row = cf::as<cf::Array>(rows->at(i));
      if (row == nullptr) continue;
      for (std::size_t j = 0; j < std::min<std::size_t>(3, row->count()); ++j) rotation[i * 3 + j] = numberOrZero(row->at(j));
    }
  }
  if (auto* values = FaceCVADictGetArray(pose, "translation")) {
    for (std::size_t i = 0; i < std::min<std::size_t>(3, values->count()); ++i) translation[i] = numberOrZero(values->at(i));
  }
  face->poseRotation = std::move(rotation);
  face->poseTranslation = std::move(translation);
}

FaceCVATrackedFaceResult FaceCVAMakeTrackedFace(cf::Dictionary* entry) {
  FaceCVATrackedFaceResult face;
  face.valid = true;
  if (auto* id = FaceCVADictGetString(entry, "face_id")) face.faceID = id->text();
  readFloat(entry, "confidence", face.confidence);
  face.angleRoll = floatOrZero(entry, "AngleInfoRoll");
  face.anglePitch = floatOrZero(entry, "AngleInfoPitch");
  face.angleYaw = floatOrZero(entry, "AngleInfoYaw");
  readInteger(entry, "confidence_level", face.confidenceLevel);
  readInteger(entry, "failure_type", face.failureType);
  readInteger(entry, "exceeded_default_thresholds_mask", face.exceededDefaultThresholdsMask);
  readRect(entry, "Rect", face.rectX, face.rectY, face.rectWidth, face.rectHeight);

  if (auto* debug = FaceCVADictGetDict(entry, "debug")) {
    if (auto* version = FaceCVADictGetString(debug, "recognition_framework_version")) face.recognitionFrameworkVersion = version->text();
    face.faceprintSnapshotCoefficients = FaceCVADataCopy(FaceCVADictGetData(debug, "faceprint_snapshot_coefficients"));
    face.identitySnapshotCoefficients = FaceCVADataCopy(FaceCVADictGetData(debug, "identity_snapshot_coefficients"));
  }
  face.identityCoefficients = FaceCVADataCopy(FaceCVADictGetData(entry, "identity_coefficients"));

  cf::Dictionary* smooth = FaceCVADictGetDict(entry, "smooth_data");
  cf::Dictionary* raw = FaceCVADictGetDict(entry, "raw_data");
  cf::Dictionary* primary = smooth ? smooth : raw;
  if (primary == nullptr) return face;
  FaceCVAParseAnimation(FaceCVADictGetDict(primary, "animation"), &face);
  FaceCVAParseGeometry(FaceCVADictGetDict(primary, "geometry"), &face);
  FaceCVAParsePose(FaceCVADictGetDict(primary, "pose"), &face);
  if (smooth == nullptr || raw == nullptr) return face;

  // The smoothed data can lag behind or lack parts on a face's first frames; fill those from raw.
  if (face.meshXYZ.empty() || face.landmarkXY.empty()) FaceCVAParseGeometry(FaceCVADictGetDict(raw, "geometry"), &face);
  if (face.blendshapes.empty()) FaceCVAParseAnimation(FaceCVADictGetDict(raw, "animation"), &face);
  const auto& t = face.poseTranslation;
  const bool zeroTranslation = t.size() < 3 || (t[0] == 0 && t[1] == 0 && t[2] == 0);
  if (face.poseRotation.size() < 9 || isNearIdentity(face.poseRotation) || zeroTranslation) {
    FaceCVAParsePose(FaceCVADictGetDict(raw, "pose"), &face);
  }
  return face;
}

FaceCVAFrameOutput FaceCVAMakeFrameOutput(cf::Dictionary* result, double timestampSeconds) {
  FaceCVAFrameOutput output;
  output.timestampSeconds = timestampSeconds;
  if (result == nullptr) return output;
  if (auto* detected = FaceCVADictGetArray(result, "DetectedFacesArray")) {
    output.detectedFaceCount = detected->count();
    for (std::size_t i = 0; i < detected->count(); ++i) {
      if (auto* entry = cf::as<cf::Dictionary>(detected->at(i))) output.outputDetectedFaces.push_back(makeDetectedBox(entry));
    }
  }
  if (auto* tracked = FaceCVADictGetArray(result, "tracked_faces")) {
    output.trackedFaceCount = tracked->count();
    for (std::size_t i = 0; i < tracked->count(); ++i) {
      if (auto* entry = cf::as<cf::Dictionary>(tracked->at(i))) output.faces.push_back(FaceCVAMakeTrackedFace(entry));
    }
  }
  return output;
}

FaceCVASemanticsResult FaceCVAMakeSemantics(cf::Dictionary* semantics) {
  FaceCVASemanticsResult result;
  if (semantics == nullptr) return result;
  result.blendshapeNames = stringElements(FaceCVADictGetArray(semantics, "blendshape_names"));
  result.landmarkNames = stringElements(FaceCVADictGetArray(semantics, "landmark_names"));
  if (auto* mesh = FaceCVADictGetDict(semantics, "mesh")) {
    result.meshVerticesXYZ = FaceCVANumbersFromFloatData(FaceCVADictGetData(mesh, "mesh_vertices"), FaceCVAMaxMeshNumbers);
    result.meshQuadIndices = FaceCVAUInt32sFromData(FaceCVADictGetData(mesh, "mesh_quad_indices"), FaceCVAMaxQuadIndices);
  }
  result.valid = !result.blendshapeNames.empty();
  return result;
}

}  // namespace kanvel

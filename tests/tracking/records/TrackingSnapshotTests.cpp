/*
 * Tests the per-frame tracking snapshot: its defaults, its equality, and above all how apply
 * merges a tracked face into it. Data runs from a fake face record, with flat number lists and
 * optional byte buffers, through apply into named blendshapes, points, pose and byte counts. The
 * pose is guarded: an identity rotation counts as "no pose" and must not replace a real one. Lists
 * that are too short are treated by field, some keeping the old value and others resetting to
 * zero. Small helpers supply rotations and ramps as input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tracking/records/BlendshapeNames.h"
#include "tracking/records/TrackingSnapshot.h"

namespace kanvel {
namespace {

// Shaped like the bridge's tracked-face record: plain fields, number lists, optional byte buffers.
// The number and byte types vary so that apply is shown to accept the forms such a record may use.
template <class Number, class Bytes>
struct BasicFakeFace {
  bool valid = true;
  std::string faceID;
  float confidence = 0;
  int64_t confidenceLevel = 0;
  int64_t failureType = 0;
  int64_t exceededDefaultThresholdsMask = 0;
  float tongueOut = 0;
  float angleRoll = 0;
  float anglePitch = 0;
  float angleYaw = 0;
  // Values carry no names of their own; apply pairs them by position with the name list passed
  // beside the face.
  std::vector<Number> blendshapes;
  // Flat x, y pairs; the mesh list below holds x, y, z triples in the same manner.
  std::vector<Number> landmarkXY;
  std::vector<Number> meshXYZ;
  // The default is the identity, so a test that leaves it alone is sending a face without a real
  // pose.
  std::vector<Number> poseRotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::vector<Number> poseTranslation = {0, 0, 0};
  std::vector<Number> gazeXYZ = {0, 0, 0};
  float leftEyePitch = 0;
  float leftEyeYaw = 0;
  float rightEyePitch = 0;
  float rightEyeYaw = 0;
  float studioBlinkLeft = 0;
  float studioBlinkRight = 0;
  float virtualBlinkLeft = 0;
  float virtualBlinkRight = 0;
  std::vector<Number> leftEyeXYZ = {0, 0, 0};
  std::vector<Number> rightEyeXYZ = {0, 0, 0};
  std::string recognitionFrameworkVersion;
  // An empty optional or a null pointer stands for "no data" and is reported as a count of 0
  // bytes.
  Bytes faceprintSnapshotCoefficients;
  Bytes identitySnapshotCoefficients;
  Bytes identityCoefficients;
};

using FakeTrackedFace = BasicFakeFace<float, std::optional<std::vector<uint8_t>>>;
using SharedBytesFace = BasicFakeFace<double, std::shared_ptr<const std::vector<uint8_t>>>;

// Row-major rotation about the y axis. At 10 degrees the sine is about 0.17, far beyond the
// tolerance of 0.001 used in the identity check, so it counts as a real pose.
std::vector<float> yawRotation(float degrees) {
  const float r = degrees * static_cast<float>(M_PI) / 180.0f;
  return {std::cos(r), 0, std::sin(r), 0, 1, 0, -std::sin(r), 0, std::cos(r)};
}

// With the default start the values run 0.01, 0.02, 0.03 and so on. None is zero, so a slot that
// was padded with zero can be told from one that was copied.
std::vector<float> ramp(size_t count, float start = 0.01f) {
  std::vector<float> values;
  for (size_t i = 0; i < count; ++i) values.push_back(start * static_cast<float>(i + 1));
  return values;
}

TEST(TrackingSnapshot, DefaultsMatchTheRecordsConventions) {
  const TrackingSnapshot a;
  EXPECT_EQ(a, TrackingSnapshot{});
  EXPECT_EQ(a.status, "Idle");
  EXPECT_EQ(a.faceSource, "none");
  EXPECT_EQ(a.cameraIntrinsicsSource, "pending");
  // Starting from the identity is what lets the first incoming pose be taken over, whatever it is.
  EXPECT_EQ(a.poseRotation, (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(a.poseTranslation, (std::vector<float>{0, 0, 0}));
  EXPECT_TRUE(a.blendshapes.empty());
  EXPECT_FALSE(a.hasNonZeroExpression());
}

TEST(TrackingSnapshot, NaNInAnyKindOfFieldMakesTheSnapshotUnequalToItself) {
  struct Case {
    const char* field;
    void (*poison)(TrackingSnapshot&);
  };
  // The table covers doubles, floats, elements of lists and members of nested structs, because a
  // comparison of raw bytes or a skipped field could miss a NaN in one of them.
  const Case cases[] = {
      {"fps", [](TrackingSnapshot& s) { s.fps = std::nan(""); }},
      {"confidence", [](TrackingSnapshot& s) { s.confidence = std::nanf(""); }},
      {"blendshape value", [](TrackingSnapshot& s) { s.blendshapes = {{"jawOpen", std::nanf("")}}; }},
      {"landmark", [](TrackingSnapshot& s) { s.landmarks = {{0, std::nanf("")}}; }},
      {"pose rotation", [](TrackingSnapshot& s) { s.poseRotation[4] = std::nanf(""); }},
      {"gaze lane z", [](TrackingSnapshot& s) { s.gaze.z = std::nanf(""); }},
      {"detected face", [](TrackingSnapshot& s) { s.detectedFaces = {DetectedFaceRect{.yaw = std::nanf("")}}; }},
      {"image size", [](TrackingSnapshot& s) { s.imageSize.height = std::nan(""); }},
      {"process total", [](TrackingSnapshot& s) { s.processTotalMs = std::nan(""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    TrackingSnapshot s;
    c.poison(s);
    const TrackingSnapshot copy = s;
    // Comparing the object with itself rules out a shortcut by address, which would report
    // equality despite the NaN.
    EXPECT_FALSE(s == s);
    EXPECT_FALSE(s == copy);
    EXPECT_FALSE(s == TrackingSnapshot{});
  }
}

TEST(TrackingSnapshot, EveryFieldTakesPartInEquality) {
  // One change per field kind, including the last field, so a field left out of the comparison shows.
  struct Case {
    const char* field;
    void (*change)(TrackingSnapshot&);
  };
  const Case cases[] = {
      {"detectedFaces", [](TrackingSnapshot& s) { s.detectedFaces.push_back({}); }},
      {"faceID", [](TrackingSnapshot& s) { s.faceID = "1"; }},
      {"meshQuads", [](TrackingSnapshot& s) { s.meshQuads.push_back({0, 1, 2, 3}); }},
      {"blendshape name", [](TrackingSnapshot& s) { s.blendshapes = {{"a", 0}}; }},
      {"isPreviewMirrored", [](TrackingSnapshot& s) { s.isPreviewMirrored = true; }},
      {"rightEyePosition", [](TrackingSnapshot& s) { s.rightEyePosition.y = 1; }},
      {"identityCoefficientsBytes", [](TrackingSnapshot& s) { s.identityCoefficientsBytes = 4; }},
      {"cameraFovXDegrees", [](TrackingSnapshot& s) { s.cameraFovXDegrees = 60; }},
      {"errorMessage", [](TrackingSnapshot& s) { s.errorMessage = "x"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    TrackingSnapshot s;
    c.change(s);
    EXPECT_NE(s, TrackingSnapshot{});
    // The changed value also has to survive copying, or the copy would compare unequal.
    EXPECT_EQ(s, TrackingSnapshot(s));
  }
}

TEST(TrackingSnapshot, IdentityRotationDoesNotOverwriteARealPose) {
  TrackingSnapshot s;
  // A real pose from an earlier frame, with angles that differ from those the face brings.
  s.poseRotation = yawRotation(10);
  s.poseTranslation = {1, 2, 3};
  s.angleRoll = 0.1f;
  s.anglePitch = 0.2f;
  s.angleYaw = 0.3f;

  FakeTrackedFace face;
  face.angleRoll = 5;
  face.anglePitch = 6;
  face.angleYaw = 7;
  face.poseTranslation = {9, 9, 9};
  face.blendshapes = {0.5f};
  face.leftEyeYaw = 0.25f;
  face.studioBlinkRight = 0.75f;
  // Rotation, translation and the three angles are held back together, while blendshapes, eye
  // angles and blinks from the same face still go in.
  s.apply(face, {"jawOpen"});

  // Exact comparison is fine here, as the same function with the same argument produces the same
  // floats.
  EXPECT_EQ(s.poseRotation, yawRotation(10));
  EXPECT_EQ(s.poseTranslation, (std::vector<float>{1, 2, 3}));
  EXPECT_FLOAT_EQ(s.angleRoll, 0.1f);
  EXPECT_FLOAT_EQ(s.anglePitch, 0.2f);
  EXPECT_FLOAT_EQ(s.angleYaw, 0.3f);
  EXPECT_EQ(s.blendshapes, (std::vector<BlendshapeValue>{{"jawOpen", 0.5f}}));
  EXPECT_FLOAT_EQ(s.leftEyeYaw, 0.25f);
  EXPECT_FLOAT_EQ(s.studioBlinkRight, 0.75f);
}

TEST(TrackingSnapshot, PoseIsReplacedWhenNewIsRealOrOldIsIdentity) {
  struct Case {
    const char* name;
    std::vector<float> current;
    std::vector<float> incoming;
  };
  // In each case either the incoming rotation is real or nothing real is lost. A current list of
  // three numbers is too short to be a rotation, so it is treated like the identity and replaced.
  const Case cases[] = {
      {"identity onto default", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"real onto default", {1, 0, 0, 0, 1, 0, 0, 0, 1}, yawRotation(20)},
      {"real onto real", yawRotation(10), yawRotation(20)},
      {"short current list counts as identity", {1, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrackingSnapshot s;
    s.poseRotation = c.current;
    FakeTrackedFace face;
    face.poseRotation = c.incoming;
    face.poseTranslation = {4, 5, 6};
    face.angleRoll = 1;
    face.anglePitch = 2;
    face.angleYaw = 3;
    s.apply(face, {});
    EXPECT_EQ(s.poseRotation, c.incoming);
    // Translation and angles follow the decision made for the rotation, so the snapshot does not
    // mix the poses of two frames.
    EXPECT_EQ(s.poseTranslation, (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(s.angleRoll, 1);
    EXPECT_EQ(s.anglePitch, 2);
    EXPECT_EQ(s.angleYaw, 3);
  }
}

TEST(TrackingSnapshot, BlendshapesFollowTheNameList) {
  const auto& names = fallbackBlendshapeNames();
  ASSERT_EQ(names.size(), 51u);
  EXPECT_EQ(names.front(), "eyeBlink_L");
  // Pins one name in the middle too, because an inserted or dropped name would shift the values of
  // all names after it.
  EXPECT_EQ(names[19], "jawOpen");
  EXPECT_EQ(names.back(), "cheekSquint_R");

  struct Case {
    const char* name;
    std::vector<std::string> names;
    size_t valueCount;
  };
  // The name list fixes the length of the result. With 52 values and 51 names the last value is
  // dropped; with 40 values, names 40 to 50 get 0; without names the result is empty despite the
  // 52 values.
  const Case cases[] = {
      {"more values than names", names, 52},
      {"fewer values than names", names, 40},
      {"no names", {}, 52},
      {"no values", names, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrackingSnapshot s;
    // Must vanish in every case, including the one with no values, which shows that the list is
    // rebuilt and not merged.
    s.blendshapes = {{"stale", 1}};
    FakeTrackedFace face;
    face.blendshapes = ramp(c.valueCount);
    s.apply(face, c.names);
    ASSERT_EQ(s.blendshapes.size(), c.names.size());
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(s.blendshapes[i].name, c.names[i]);
      EXPECT_EQ(s.blendshapes[i].value, i < c.valueCount ? face.blendshapes[i] : 0.0f) << i;
    }
  }
}

TEST(TrackingSnapshot, LandmarksAndMeshNeedEnoughNumbers) {
  const std::vector<Vec2f> oldLandmarks = {{7, 7}};
  const std::vector<Vec3f> oldMesh = {{8, 8, 8}};
  struct Case {
    std::vector<float> landmarkXY;
    std::vector<float> meshXYZ;
    std::vector<Vec2f> landmarks;
    std::vector<Vec3f> mesh;
  };
  // An incomplete point at the end is dropped: 5 numbers make two pairs, and 8 make two triples.
  // When not even one point is complete, the previous points stay in place instead of being
  // cleared.
  const Case cases[] = {
      {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 6, 7, 8}, {{1, 2}, {3, 4}}, {{1, 2, 3}, {4, 5, 6}}},
      {{1}, {1, 2}, oldLandmarks, oldMesh},
      {{}, {}, oldLandmarks, oldMesh},
      {{1, 2}, {1, 2, 3}, {{1, 2}}, {{1, 2, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.landmarkXY.size());
    TrackingSnapshot s;
    s.landmarks = oldLandmarks;
    s.meshVertices = oldMesh;
    FakeTrackedFace face;
    face.landmarkXY = c.landmarkXY;
    face.meshXYZ = c.meshXYZ;
    s.apply(face, {});
    EXPECT_EQ(s.landmarks, c.landmarks);
    EXPECT_EQ(s.meshVertices, c.mesh);
  }
}

TEST(TrackingSnapshot, ApplyCopiesEyesGazeAndByteCountsButNotModelFields) {
  TrackingSnapshot s;
  s.status = "Tracking (FaceKit)";
  s.faceSource = "Vision";
  s.trackedFaceCount = 1;
  s.meshQuads = {{0, 1, 2, 3}};
  // Preset to a value other than zero, so that the reset caused by the short gaze list below can
  // be seen. Landmarks behave differently and keep their old points.
  s.gaze = {9, 9, 9};

  FakeTrackedFace face;
  face.faceID = "face-3";
  face.confidence = 0.9f;
  face.confidenceLevel = 2;
  face.failureType = 4;
  face.exceededDefaultThresholdsMask = 8;
  face.tongueOut = 0.3f;
  face.gazeXYZ = {0.5f, 0.25f};  // too short: no gaze
  // The fourth number is ignored, and the position takes the first three.
  face.leftEyeXYZ = {1, 2, 3, 4};
  face.rightEyeXYZ = {5, 6, 7};
  face.virtualBlinkLeft = 0.4f;
  face.recognitionFrameworkVersion = "7.1";
  // Of these buffers the snapshot records just the size, here 128. The identity snapshot buffer is
  // left unset and must give 0.
  face.faceprintSnapshotCoefficients = std::vector<uint8_t>(128);
  face.identityCoefficients = std::vector<uint8_t>(12);
  s.apply(face, {});

  EXPECT_EQ(s.faceID, "face-3");
  EXPECT_FLOAT_EQ(s.confidence, 0.9f);
  EXPECT_EQ(s.confidenceLevel, 2);
  EXPECT_EQ(s.failureType, 4);
  EXPECT_EQ(s.exceededDefaultThresholdsMask, 8);
  EXPECT_FLOAT_EQ(s.tongueOut, 0.3f);
  EXPECT_EQ(s.gaze, (Vec3f{0, 0, 0}));
  EXPECT_EQ(s.leftEyePosition, (Vec3f{1, 2, 3}));
  EXPECT_EQ(s.rightEyePosition, (Vec3f{5, 6, 7}));
  EXPECT_FLOAT_EQ(s.virtualBlinkLeft, 0.4f);
  EXPECT_EQ(s.recognitionFrameworkVersion, "7.1");
  EXPECT_EQ(s.faceprintBytes, 128);
  EXPECT_EQ(s.identitySnapshotBytes, 0);
  EXPECT_EQ(s.identityCoefficientsBytes, 12);

  // The face record has nothing to say about these four fields, so the values set before apply
  // have to remain.
  EXPECT_EQ(s.status, "Tracking (FaceKit)");
  EXPECT_EQ(s.faceSource, "Vision");
  EXPECT_EQ(s.trackedFaceCount, 1);
  EXPECT_EQ(s.meshQuads.size(), 1u);
}

TEST(TrackingSnapshot, ApplyAcceptsDoubleListsAndSharedByteBuffers) {
  // Double lists are narrowed to float; the numbers used here are exact in both types, so plain
  // equality works.
  SharedBytesFace face;
  face.blendshapes = {0.25, 0.5};
  face.landmarkXY = {1.5, 2.5};
  face.identitySnapshotCoefficients = std::make_shared<const std::vector<uint8_t>>(40);
  TrackingSnapshot s;
  s.apply(face, {"a", "b"});
  EXPECT_EQ(s.blendshapes, (std::vector<BlendshapeValue>{{"a", 0.25f}, {"b", 0.5f}}));
  EXPECT_EQ(s.landmarks, (std::vector<Vec2f>{{1.5f, 2.5f}}));
  // This pointer was left null, and apply has to check it before asking for a size.
  EXPECT_EQ(s.faceprintBytes, 0);
  EXPECT_EQ(s.identitySnapshotBytes, 40);
}

TEST(DetectedFaceRect, ComparesAllEightFields) {
  const DetectedFaceRect a{0.1f, 0.2f, 0.3f, 0.4f, 0.01f, 0.02f, 0.03f, -1};
  DetectedFaceRect b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(DetectedFaceRect{}.detectorFaceID, -1);
  b.detectorFaceID = 2;
  EXPECT_NE(a, b);
  // Undoes the id change, so that the next inequality depends on the NaN pitch alone.
  b = a;
  b.pitch = std::nanf("");
  EXPECT_NE(b, b);
}

TEST(TrackingSnapshot, IdentityRotationCheck) {
  struct Case {
    std::vector<float> values;
    bool expected;
  };
  // Each of the nine numbers may be off by up to the tolerance of 0.001: 1.0009 and 0.9995 pass,
  // 0.0015 does not. A NaN has to fail, which needs a test that accepts close values, since
  // comparisons with NaN are false.
  const Case cases[] = {
      {{}, true},
      {{5, 5, 5, 5, 5, 5, 5, 5}, true},  // fewer than 9 counts as identity
      {{1, 0, 0, 0, 1, 0, 0, 0, 1}, true},
      {{1.0009f, 0, 0, 0, 0.9995f, 0, 0, 0, 1}, true},
      {{1, 0.0015f, 0, 0, 1, 0, 0, 0, 1}, false},
      {{1, 0, 0, 0, 1, 0, 0, 0, 1, 42}, true},  // values past the ninth are ignored
      {{1, 0, 0, 0, std::nanf(""), 0, 0, 0, 1}, false},
      {yawRotation(10), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrackingSnapshot::isApproxIdentityRotation(c.values, 0.001f), c.expected) << c.values.size();
  }
}

TEST(TrackingSnapshot, NonZeroExpression) {
  struct Case {
    const char* name;
    void (*set)(TrackingSnapshot&);
    bool expected;
  };
  // The cut-off lies between 0.00005 and 0.0002 for blendshapes. They and the yaw count by
  // magnitude, so negative values qualify, whereas the tongue value counts only when it is
  // positive.
  const Case cases[] = {
      {"all zero", [](TrackingSnapshot&) {}, false},
      {"negative tongue does not count", [](TrackingSnapshot& s) { s.tongueOut = -0.5f; }, false},
      {"tongue", [](TrackingSnapshot& s) { s.tongueOut = 0.0002f; }, true},
      {"negative blendshape counts", [](TrackingSnapshot& s) { s.blendshapes = {{"a", 0}, {"b", -0.0002f}}; },
       true},
      {"tiny blendshape", [](TrackingSnapshot& s) { s.blendshapes = {{"a", 0.00005f}}; }, false},
      {"negative yaw", [](TrackingSnapshot& s) { s.angleYaw = -0.01f; }, true},
      {"roll", [](TrackingSnapshot& s) { s.angleRoll = 0.01f; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrackingSnapshot s;
    c.set(s);
    EXPECT_EQ(s.hasNonZeroExpression(), c.expected);
  }
}

TEST(TrackingSnapshot, Simd3) {
  // Two numbers give the zero vector as a whole; the pair is not copied into x and y.
  EXPECT_EQ(TrackingSnapshot::simd3(std::vector<double>{0.5, 0.25}), (Vec3f{0, 0, 0}));
  // Numbers after the third are ignored, so longer lists are accepted.
  EXPECT_EQ(TrackingSnapshot::simd3(std::vector<double>{0.5, 0.25, 2, 9}), (Vec3f{0.5f, 0.25f, 2}));
}

}  // namespace
}  // namespace kanvel

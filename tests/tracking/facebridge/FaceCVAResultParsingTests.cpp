/*
 * Checks how engine result dictionaries become plain C++ structs, at two levels: the entry points
 * for a whole frame, one tracked face or the semantics, and the parsers for single sections such
 * as pose, geometry and animation. The input is built by hand, so no engine library is involved.
 * Elements of the wrong type are skipped or leave a default, long data is cut at a cap, and
 * raw_data stands in where smooth_data is absent or unusable. The section parsers write into a
 * face passed in, so values from an earlier call can survive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tracking/facebridge/CFBuilders.h"
#include "tracking/facetracker/FaceCVAResultParsing.h"

namespace kanvel {
namespace {

using namespace test;

const std::vector<float> kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// Takes the rotation row by row: m[0] to m[2] form the first row. Both vectors are indexed
// directly, so m needs at least nine values and t at least three.
cf::Ref<cf::Dictionary> poseDictionary(std::vector<float> m, std::vector<float> t) {
  return dict({{"rotation", arr({arr({num(m[0]), num(m[1]), num(m[2])}), arr({num(m[3]), num(m[4]), num(m[5])}),
                                 arr({num(m[6]), num(m[7]), num(m[8])})})},
               {"translation", arr({num(t[0]), num(t[1]), num(t[2])})}});
}

// A dictionary without any known key and a null pointer lead to the same place: no faces, but the
// caller's timestamp is still passed on.
TEST(FaceCVAFrameOutput, EmptyResultKeepsTimestampAndZeroCounts) {
  auto output = FaceCVAMakeFrameOutput(dict({{"other", num(1)}}).get(), 12.5);
  EXPECT_EQ(output.detectedFaceCount, 0u);
  EXPECT_EQ(output.trackedFaceCount, 0u);
  EXPECT_TRUE(output.faces.empty());
  EXPECT_TRUE(output.outputDetectedFaces.empty());
  EXPECT_EQ(output.timestampSeconds, 12.5);
  EXPECT_EQ(FaceCVAMakeFrameOutput(nullptr, 3).timestampSeconds, 3);
}

// The count comes from the array's length and the list from what could be parsed, so the string in
// the middle makes them differ: 3 counted, 2 returned. The two good entries also use different key
// spellings, and both must be understood.
TEST(FaceCVAFrameOutput, DetectedFacesCountEveryElementAndSkipNonDictionaries) {
  auto result = dict({{"DetectedFacesArray",
                       arr({dict({{"Rect", rect(0.1, 0.2, 0.3, 0.4)}, {"AngleInfoRoll", num(0.5)}, {"AngleInfoYaw", num(0.25)}}),
                            str("not a face"),
                            dict({{"rect", rect(0.5, 0.6, 0.1, 0.1)}, {"angle_roll", num(-0.75)}, {"FaceID", integer(4)}})})}});
  auto output = FaceCVAMakeFrameOutput(result.get(), 0);
  EXPECT_EQ(output.detectedFaceCount, 3u);
  ASSERT_EQ(output.outputDetectedFaces.size(), 2u);
  const auto& first = output.outputDetectedFaces[0];
  EXPECT_FALSE(first.visionBottomLeftOrigin);
  // No FaceID was given, so the default of -1 stays; a real ID of 0 can thus be told from a
  // missing one.
  EXPECT_EQ(first.detectorFaceID, -1);
  EXPECT_FLOAT_EQ(first.x, 0.1f);
  EXPECT_FLOAT_EQ(first.height, 0.4f);
  EXPECT_FLOAT_EQ(first.roll, 0.5f);
  EXPECT_FLOAT_EQ(first.yaw, 0.25f);
  const auto& second = output.outputDetectedFaces[1];
  EXPECT_FALSE(second.visionBottomLeftOrigin);
  EXPECT_FLOAT_EQ(second.x, 0.5f);  // lower-case "rect" is accepted for detections
  EXPECT_FLOAT_EQ(second.roll, -0.75f);
  EXPECT_EQ(second.detectorFaceID, 4);
}

TEST(FaceCVAFrameOutput, FaceIDThatIsNotAnExactIntegerKeepsDefault) {
  struct Case { Val id; std::int64_t expected; };
  const Case cases[] = {{num(2.0), 2}, {num(2.5), -1}, {num(1e300), -1}, {str("3"), -1}, {cf::Number::makeUnsigned(~0ull), -1}};
  for (const auto& c : cases) {
    auto result = dict({{"DetectedFacesArray", arr({dict({{"Rect", rect(0, 0, 1, 1)}, {"FaceID", c.id}})})}});
    EXPECT_EQ(FaceCVAMakeFrameOutput(result.get(), 0).outputDetectedFaces.at(0).detectorFaceID, c.expected);
  }
}

// Tracked faces take fewer spellings than detections do: angle_roll and rect, which a detection
// accepts, leave the roll and the rectangle at zero here. An entry with neither of them is still
// valid.
TEST(FaceCVATrackedFace, IgnoresAngleRollAndLowerCaseRect) {
  auto entry = dict({{"angle_roll", num(0.7)}, {"rect", rect(0.1, 0.1, 0.2, 0.2)}, {"face_id", str("f1")}, {"confidence", num(0.9)},
                     {"confidence_level", integer(2)}, {"failure_type", num(1.5)}});
  auto face = FaceCVAMakeTrackedFace(entry.get());
  EXPECT_TRUE(face.valid);
  EXPECT_EQ(face.faceID, "f1");
  EXPECT_FLOAT_EQ(face.confidence, 0.9f);
  EXPECT_EQ(face.angleRoll, 0);
  EXPECT_EQ(face.rectWidth, 0);
  EXPECT_EQ(face.confidenceLevel, 2);
  EXPECT_EQ(face.failureType, 0);  // 1.5 does not convert without loss
}

// As with detections, the count includes the number at the front of the array, while the list
// holds just the one dictionary.
TEST(FaceCVATrackedFace, NonDictionaryTrackedFacesAreCountedButSkipped) {
  auto result = dict({{"tracked_faces", arr({num(1), dict({{"face_id", str("a")}})})}});
  auto output = FaceCVAMakeFrameOutput(result.get(), 0);
  EXPECT_EQ(output.trackedFaceCount, 2u);
  ASSERT_EQ(output.faces.size(), 1u);
  EXPECT_EQ(output.faces[0].faceID, "a");
}

TEST(FaceCVATrackedFace, DebugAndIdentityBytesAreCopied) {
  auto entry = dict({{"debug", dict({{"recognition_framework_version", str("v7")}, {"faceprint_snapshot_coefficients", bytes(12)}})},
                     {"identity_coefficients", bytes(5)}});
  auto face = FaceCVAMakeTrackedFace(entry.get());
  EXPECT_EQ(face.recognitionFrameworkVersion, "v7");
  ASSERT_TRUE(face.faceprintSnapshotCoefficients);
  EXPECT_EQ(face.faceprintSnapshotCoefficients->size(), 12u);
  // The coefficients under debug and those at the top level fill separate fields. This one has no
  // source in the entry, so it must stay empty instead of borrowing from either neighbour.
  EXPECT_FALSE(face.identitySnapshotCoefficients);
  ASSERT_TRUE(face.identityCoefficients);
  EXPECT_EQ(face.identityCoefficients->size(), 5u);
}

// The expected size is the smaller of byteCount / 4, rounded down, and the cap. 7 bytes hold one
// whole float and the three left over are dropped; 240 bytes hold 60 floats, which the cap cuts to
// 51.
TEST(FaceCVANumbers, FloatDataIsCutAtTheCapAndNeedsFourBytes) {
  struct Case { std::size_t byteCount; std::size_t maximum; std::size_t expected; };
  const Case cases[] = {{60 * 4, 51, 51}, {3, 51, 0}, {0, 51, 0}, {4, 51, 1}, {7, 51, 1}, {200 * 4, 132, 132}, {5000 * 4, 3660, 3660}};
  for (const auto& c : cases) {
    auto data = cf::Data::make(std::vector<std::uint8_t>(c.byteCount, 0));
    EXPECT_EQ(FaceCVANumbersFromFloatData(data.get(), c.maximum).size(), c.expected) << c.byteCount;
  }
  EXPECT_TRUE(FaceCVANumbersFromFloatData(nullptr, 51).empty());
}

TEST(FaceCVANumbers, FloatsReadFromUnalignedBytesInMachineOrder) {
  // The data's bytes start one past an aligned address inside a larger buffer.
  std::vector<std::uint8_t> buffer(1 + 2 * sizeof(float));
  // Both values are exact in binary, so they can be compared with plain equality. memcpy lays them
  // down in the machine's own byte order, and a reader that swapped bytes would return other
  // numbers.
  const float values[2] = {1.5f, -2.25f};
  std::memcpy(buffer.data() + 1, values, sizeof(values));
  auto data = cf::Data::make(buffer.data() + 1, sizeof(values));
  EXPECT_EQ(FaceCVANumbersFromFloatData(data.get(), 10), (std::vector<float>{1.5f, -2.25f}));
}

// Of the values 0 to 59 the first 51 are kept, so the last one is 50. Three bytes hold no whole
// float and give an empty list, while the face itself is still built.
TEST(FaceCVATrackedFace, BlendshapesCappedAt51) {
  auto entry = dict({{"raw_data", dict({{"animation", dict({{"blendshapes", floats(iota(60))}})}})}});
  auto face = FaceCVAMakeTrackedFace(entry.get());
  ASSERT_EQ(face.blendshapes.size(), 51u);
  EXPECT_EQ(face.blendshapes.back(), 50.0f);
  auto tiny = dict({{"raw_data", dict({{"animation", dict({{"blendshapes", bytes(3)}})}})}});
  EXPECT_TRUE(FaceCVAMakeTrackedFace(tiny.get()).blendshapes.empty());
}

// The first call uses the alternative spellings Landmarks and mesh_vertices, the second the usual
// landmarks and vertices. The caps of 132 and 3660 divide evenly by two and three, so a cut never
// splits a point.
TEST(FaceCVATrackedFace, GeometryCapsAndFallbackKeys) {
  auto geometry = dict({{"Landmarks", floats(iota(140))}, {"mesh_vertices", floats(iota(4000))}});
  FaceCVATrackedFaceResult face;
  FaceCVAParseGeometry(geometry.get(), &face);
  EXPECT_EQ(face.landmarkXY.size(), 132u);
  EXPECT_EQ(face.meshXYZ.size(), 3660u);
  // Empty data leaves what was there.
  FaceCVAParseGeometry(dict({{"landmarks", bytes(0)}, {"vertices", bytes(2)}}).get(), &face);
  EXPECT_EQ(face.landmarkXY.size(), 132u);
  EXPECT_EQ(face.meshXYZ.size(), 3660u);
}

// Without smooth_data the raw values are taken as they are. The identity rotation with zero
// translation, which would be rejected as a smooth pose, is kept here because nothing else could
// replace it.
TEST(FaceCVATrackedFace, OnlyRawDataIsParsedWithoutGapFilling) {
  auto entry = dict({{"raw_data", dict({{"pose", poseDictionary(kIdentity, {0, 0, 0})}, {"animation", dict({{"tongue_out", num(0.3)}})}})}});
  auto face = FaceCVAMakeTrackedFace(entry.get());
  EXPECT_FLOAT_EQ(face.tongueOut, 0.3f);
  EXPECT_EQ(face.poseRotation, kIdentity);
}

// Either sign of an unusable smooth pose is enough to replace it, and the replacement takes
// rotation and translation together, so that a pose is never mixed from two sources.
TEST(FaceCVATrackedFace, SmoothPoseIsReplacedByRawOnlyWhenIdentityOrZeroTranslation) {
  const std::vector<float> turned{0.9f, 0, 0.4f, 0, 1, 0, -0.4f, 0, 0.9f};
  const std::vector<float> rawTurn{0.8f, 0, 0.6f, 0, 1, 0, -0.6f, 0, 0.8f};
  struct Case { std::vector<float> smoothRotation; std::vector<float> smoothTranslation; bool expectRaw; };
  const Case cases[] = {
      {{1.0005f, 0, 0, 0, 1, 0.0009f, 0, 0, 1}, {0.1f, 0, 0.5f}, true},  // identity within 0.001
      {turned, {0, 0, 0}, true},                                         // turned but no translation
      {turned, {0.01f, 0, 0.5f}, false},                                 // a real smoothed pose stays
  };
  for (const auto& c : cases) {
    // The floats travel as doubles and come back as floats. Widening is exact, so the results can
    // be compared for strict equality.
    auto entry = dict({{"smooth_data", dict({{"pose", poseDictionary(c.smoothRotation, c.smoothTranslation)}})},
                       {"raw_data", dict({{"pose", poseDictionary(rawTurn, {0.2f, 0.3f, 0.4f})}})}});
    auto face = FaceCVAMakeTrackedFace(entry.get());
    if (c.expectRaw) {
      EXPECT_EQ(face.poseRotation, rawTurn);
      EXPECT_EQ(face.poseTranslation, (std::vector<float>{0.2f, 0.3f, 0.4f}));
    } else {
      EXPECT_EQ(face.poseRotation, c.smoothRotation);
      EXPECT_EQ(face.poseTranslation, c.smoothTranslation);
    }
  }
}

// The lack of smooth blendshapes is what triggers the switch, and it applies to the whole section.
// The smooth tongue_out of 0.9 is therefore overwritten by the raw 0.4 even though it was present.
TEST(FaceCVATrackedFace, EmptySmoothBlendshapesTakeEveryAnimationFieldFromRaw) {
  auto smoothAnimation = dict({{"tongue_out", num(0.9)}, {"studio_blink_left", num(0.9)}});
  auto rawAnimation = dict({{"blendshapes", floats({0.1f, 0.2f})}, {"tongue_out", num(0.4)}, {"gaze", arr({num(1), num(2), num(3)})},
                            {"left_eye_pitch", num(0.11)}, {"right_eye_yaw", num(-0.12)}, {"studio_blink_left", num(0.5)},
                            {"virtual_blink_right", num(0.6)}});
  auto entry = dict({{"smooth_data", dict({{"animation", smoothAnimation}})}, {"raw_data", dict({{"animation", rawAnimation}})}});
  auto face = FaceCVAMakeTrackedFace(entry.get());
  EXPECT_EQ(face.blendshapes, (std::vector<float>{0.1f, 0.2f}));
  EXPECT_FLOAT_EQ(face.tongueOut, 0.4f);
  EXPECT_EQ(face.gazeXYZ, (std::vector<float>{1, 2, 3}));
  EXPECT_FLOAT_EQ(face.leftEyePitch, 0.11f);
  EXPECT_FLOAT_EQ(face.rightEyeYaw, -0.12f);
  EXPECT_FLOAT_EQ(face.studioBlinkLeft, 0.5f);
  EXPECT_FLOAT_EQ(face.virtualBlinkRight, 0.6f);
}

// One empty part is enough to bring in the raw section, and the smooth landmarks {1, 2} are lost
// in the process.
TEST(FaceCVATrackedFace, SmoothGeometryGapsFilledFromRaw) {
  auto entry = dict({{"smooth_data", dict({{"geometry", dict({{"landmarks", floats({1, 2})}})}})},
                     {"raw_data", dict({{"geometry", dict({{"landmarks", floats({5, 6, 7, 8})}, {"vertices", floats({1, 2, 3})}})}})}});
  auto face = FaceCVAMakeTrackedFace(entry.get());
  // The mesh was empty, so raw geometry is read whole, landmarks included.
  EXPECT_EQ(face.meshXYZ, (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(face.landmarkXY, (std::vector<float>{5, 6, 7, 8}));
}

// An eye of three zeros is not stored, so the earlier {1, 2, 3} remains. Otherwise an element that
// is missing or not a number reads as zero: {4, "x", 6} becomes {4, 0, 6}.
TEST(FaceCVAGeometry, ZeroEyeKeepsPreviousAndShortGazePadsWithZero) {
  FaceCVATrackedFaceResult face;
  face.leftEyeXYZ = {1, 2, 3};
  FaceCVAParseGeometry(dict({{"left_eye", arr({num(0), num(0), num(0)})}, {"right_eye", arr({num(4), str("x"), num(6)})}}).get(), &face);
  EXPECT_EQ(face.leftEyeXYZ, (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(face.rightEyeXYZ, (std::vector<float>{4, 0, 6}));
  FaceCVAParseAnimation(dict({{"gaze", arr({num(0.5)})}}).get(), &face);
  EXPECT_EQ(face.gazeXYZ, (std::vector<float>{0.5f, 0, 0}));
  EXPECT_EQ(FaceCVAFloat3FromArray(nullptr), (std::vector<float>{0, 0, 0}));
}

TEST(FaceCVAPose, RotationWithTwoRowsKeepsIdentityAndShortRowsFillWhatTheyHave) {
  FaceCVATrackedFaceResult face;
  // The nines make leftovers visible: if the parser did not reset the rotation before reading,
  // they would show up in the results below.
  face.poseRotation = {9, 9, 9, 9, 9, 9, 9, 9, 9};
  FaceCVAParsePose(dict({{"rotation", arr({arr({num(2), num(2), num(2)}), arr({num(3), num(3), num(3)})})}}).get(), &face);
  EXPECT_EQ(face.poseRotation, kIdentity);
  EXPECT_EQ(face.poseTranslation, (std::vector<float>{0, 0, 0}));
  // Parsing starts from identity and overwrites just what each row offers. The first row changes
  // one element, the string leaves the middle row at 0, 1, 0, and the fourth value of the last row
  // is dropped.
  FaceCVAParsePose(dict({{"rotation", arr({arr({num(2)}), str("row"), arr({num(7), num(8), num(9), num(10)})})},
                         {"translation", arr({num(1), num(2)})}}).get(), &face);
  EXPECT_EQ(face.poseRotation, (std::vector<float>{2, 0, 0, 0, 1, 0, 7, 8, 9}));
  EXPECT_EQ(face.poseTranslation, (std::vector<float>{1, 2, 0}));
  FaceCVAParsePose(nullptr, &face);  // nothing happens
  FaceCVAParsePose(dict({}).get(), nullptr);
}

// Vertices are cut from 3700 to 3660 and indices from 5000 to 4608. The number among the
// blendshape names is left out without a gap, so "b" moves up to index 1.
TEST(FaceCVASemantics, NamesSkipNonStringsMeshIsCappedAndValidityFollowsNames) {
  std::vector<std::uint32_t> quads(5000, 7);
  auto semantics = dict({{"blendshape_names", arr({str("a"), num(1), str("b")})},
                         {"landmark_names", arr({str("l0")})},
                         {"mesh", dict({{"mesh_vertices", floats(iota(3700))}, {"mesh_quad_indices", cf::Data::make(quads.data(), quads.size() * 4)}})}});
  auto result = FaceCVAMakeSemantics(semantics.get());
  EXPECT_TRUE(result.valid);
  EXPECT_EQ(result.blendshapeNames, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(result.landmarkNames, (std::vector<std::string>{"l0"}));
  EXPECT_EQ(result.meshVerticesXYZ.size(), 3660u);
  EXPECT_EQ(result.meshQuadIndices.size(), 4608u);
  EXPECT_EQ(result.meshQuadIndices[0], 7u);

  // Without names the semantics are not valid, yet the mesh is still read. Callers have to check
  // valid and not infer it from filled vectors.
  auto meshOnly = dict({{"mesh", dict({{"mesh_vertices", floats({1, 2, 3})}, {"mesh_quad_indices", bytes(3)}})}});
  auto invalid = FaceCVAMakeSemantics(meshOnly.get());
  EXPECT_FALSE(invalid.valid);
  EXPECT_EQ(invalid.meshVerticesXYZ.size(), 3u);
  EXPECT_TRUE(invalid.meshQuadIndices.empty());
}

// The inner scope lets go of the dictionary before anything is read. The output must therefore own
// its strings, floats and bytes; a pointer into the result would dangle here.
TEST(FaceCVAOutput, OutlivesTheResultDictionary) {
  FaceCVAFrameOutput output;
  {
    auto result = dict({{"tracked_faces", arr({dict({{"face_id", str("kept")}, {"identity_coefficients", bytes(4)},
                                                      {"raw_data", dict({{"geometry", dict({{"landmarks", floats({0.25f, 0.5f})}})}})}})})}});
    output = FaceCVAMakeFrameOutput(result.get(), 1);
  }
  ASSERT_EQ(output.faces.size(), 1u);
  EXPECT_EQ(output.faces[0].faceID, "kept");
  EXPECT_EQ(output.faces[0].landmarkXY, (std::vector<float>{0.25f, 0.5f}));
  EXPECT_EQ(output.faces[0].identityCoefficients->size(), 4u);
}

}  // namespace
}  // namespace kanvel

/*
 * Tests free functions that normalise face-channel names, convert between quaternions and 3 by 3
 * rotations, map a raw value onto an open-to-close range, and split a rotation into yaw, pitch and
 * roll. The functions share no state, so the tests can run in any order. Expected results are
 * either written out as tables or recovered from angles that the test composed itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tracking/records/FaceKitBlendshapeUtil.h"

namespace kanvel {
namespace {

using namespace FaceKitBlendshapeUtil;

constexpr float kPi = 3.14159265f;

// Uses the half angle, as quaternions require; the axis must have length 1 for the result to be a
// unit quaternion. For 90 degrees about z it gives roughly (0, 0, 0.7071, 0.7071).
Quatf axisAngle(float ax, float ay, float az, float radians) {
  const float s = std::sin(radians / 2);
  return Quatf{ax * s, ay * s, az * s, std::cos(radians / 2)};
}

TEST(FaceKitBlendshapeUtil, NormalizeFaceKitName) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // The side suffixes are expanded before the name is split at underscores: "eye_L_blink" becomes
  // "eyeLeft_blink" and then "eyeLeftBlink". The first remaining piece keeps its letter case, and
  // later pieces get a capital, so "_x_y" gives "xY".
  const Case cases[] = {
      {"eyeBlink_L", "eyeBlinkLeft"},
      {"mouthSmile_R", "mouthSmileRight"},
      {"cheekSquint_L", "cheekSquintLeft"},
      {"eyeLookOut_R", "eyeLookOutRight"},
      {"tongue_out", "tongueOut"},
      {"tongueOut", "tongueOut"},
      {"TongueOut", "TongueOut"},  // only the two exact names are rewritten; the first letter stays
      {"studio_blink_left", "studioBlinkLeft"},
      {"left_eye_pitch", "leftEyePitch"},
      {"browInnerUp", "browInnerUp"},
      {" jawOpen", "jawOpen"},
      {"\t\njawOpen \r\n", "jawOpen"},
      {"\u00a0jawOpen\u3000", "jawOpen"},  // Unicode spaces are white space too
      {" tongue_out\n", "tongueOut"},     // trimmed before the exact-name check
      {"a__b", "aB"},                      // no empty piece between two underscores
      {"_lead", "lead"},
      {"trail_", "trail"},
      {"_x_y", "xY"},
      {"mouth_Lower", "mouthLeftower"},  // "_L" is replaced wherever it stands
      {"a_Lb_Rc", "aLeftbRightc"},
      {"eye_L_blink", "eyeLeftBlink"},
      {"x_1y", "x1y"},
      {"", ""},
      {"_", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeFaceKitName(c.input), c.expected) << '"' << c.input << '"';
  }
}

TEST(FaceKitBlendshapeUtil, RotationMatrixFromValues) {
  EXPECT_EQ(rotationMatrix(std::vector<float>{}), Mat3f{});
  // Eight values are one short, so the result is the same default matrix as for an empty list,
  // with no partial fill.
  EXPECT_EQ(rotationMatrix(std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}), Mat3f{});
  // The list is read row by row, element (row, column) coming from index 3 * row + column; thus
  // m[2][0] is the value at index 6, which is 7. The tenth value is ignored.
  const Mat3f m = rotationMatrix(std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(m.m[0][0], 1);
  EXPECT_EQ(m.m[0][1], 2);
  EXPECT_EQ(m.m[0][2], 3);
  EXPECT_EQ(m.m[1][0], 4);
  EXPECT_EQ(m.m[2][0], 7);
  EXPECT_EQ(m.m[2][2], 9);
}

TEST(FaceKitBlendshapeUtil, RotationMatrixValuesFromQuaternion) {
  const std::vector<float> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // A zero quaternion has no direction to normalise, and a NaN would spread to all the entries, so
  // both fall back to the identity. The length-2 input simply scales down to it.
  EXPECT_EQ(rotationMatrixValues(Quatf{0, 0, 0, 0}), identity);
  EXPECT_EQ(rotationMatrixValues(Quatf{0, 0, 0, 2}), identity);
  EXPECT_EQ(rotationMatrixValues(Quatf{std::nanf(""), 0, 0, 1}), identity);

  // 90 degrees about z maps x to y: row 0 = (0, -1, 0), row 1 = (1, 0, 0). A non-unit input gives the same.
  const Quatf q = axisAngle(0, 0, 1, kPi / 2);
  const std::vector<float> expected = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  for (const Quatf& input : {q, Quatf{q.x * 3, q.y * 3, q.z * 3, q.w * 3}}) {
    const auto values = rotationMatrixValues(input);
    ASSERT_EQ(values.size(), 9u);
    for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(values[i], expected[i], 1e-6) << i;
    const Mat3f back = rotationMatrix(values);
    EXPECT_EQ(back.m[1][0], values[3]);
  }
}

TEST(FaceKitBlendshapeUtil, MapClamp) {
  struct Case {
    float value, open, close, expected;
  };
  // Magnitudes above 1.5 are read as percentages: 50 becomes 0.5 and 1.6 becomes 0.016, whereas
  // 1.5 itself is just clamped. The input is limited to 0..1 before the mapping, so -0.3 turns
  // into 0 and gives (0 + 0.5) / 1 = 0.5. A span of about 0.000005 counts as empty and yields 0
  // instead of roughly 0.6.
  const Case cases[] = {
      {0.5f, 0.2f, 0.8f, 0.5f},   {50, 0.2f, 0.8f, 0.5f},  {1.4f, 0.2f, 0.8f, 1},
      {0.1f, 0.2f, 0.8f, 0},      {0.5f, 0.5f, 0.5f, 0},   {0.500003f, 0.5f, 0.500005f, 0},
      {-0.3f, -0.5f, 0.5f, 0.5f}, {-150, 0, 1, 0},         {1.5f, 0, 1, 1},
      {1.6f, 0, 1, 0.016f},       {0.8f, 0.2f, 0.8f, 1},   {0.2f, 0.2f, 0.8f, 0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(mapClamp(c.value, c.open, c.close), c.expected, 1e-6)
        << c.value << " " << c.open << " " << c.close;
  }
}

TEST(FaceKitBlendshapeUtil, EulerYXZ) {
  struct Case {
    const char* name;
    Quatf q;
    YawPitchRoll expected;
  };
  // At 90 degrees of pitch, yaw and roll turn about the same line and cannot be told apart; the
  // expected answer puts both at 0.
  const Case cases[] = {
      {"identity", Quatf{}, {0, 0, 0}},
      {"zero quaternion", Quatf{0, 0, 0, 0}, {0, 0, 0}},
      {"30 degrees yaw", axisAngle(0, 1, 0, kPi / 6), {0.5236f, 0, 0}},
      {"20 degrees pitch", axisAngle(1, 0, 0, kPi / 9), {0, 0.3491f, 0}},
      {"-40 degrees roll", axisAngle(0, 0, 1, -2 * kPi / 9), {0, 0, -0.6981f}},
      {"90 degrees pitch", axisAngle(1, 0, 0, kPi / 2), {0, 1.5708f, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const YawPitchRoll a = eulerYXZ(c.q);
    // The table holds angles rounded to four decimals, so the tolerance is wider than in the
    // round-trip test.
    EXPECT_NEAR(a.yaw, c.expected.yaw, 1e-3);
    EXPECT_NEAR(a.pitch, c.expected.pitch, 1e-3);
    EXPECT_NEAR(a.roll, c.expected.roll, 1e-3);
  }
}

TEST(FaceKitBlendshapeUtil, EulerYXZRecoversComposedAngles) {
  // Ry(yaw) * Rx(pitch) * Rz(roll) as a quaternion product, then decomposed again.
  auto mul = [](Quatf a, Quatf b) {
    // Hamilton product: the right factor is applied first, so the chain below rolls, then pitches,
    // then yaws.
    return Quatf{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                 a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
  };
  // Three different sizes and one negative sign make a swapped axis or a flipped sign show up. The
  // pitch stays well inside 90 degrees, where the decomposition is unique.
  const float yaw = 0.4f, pitch = -0.3f, roll = 0.2f;
  const Quatf q = mul(mul(axisAngle(0, 1, 0, yaw), axisAngle(1, 0, 0, pitch)), axisAngle(0, 0, 1, roll));
  const YawPitchRoll a = eulerYXZ(q);
  EXPECT_NEAR(a.yaw, yaw, 1e-5);
  EXPECT_NEAR(a.pitch, pitch, 1e-5);
  EXPECT_NEAR(a.roll, roll, 1e-5);
}

}  // namespace
}  // namespace kanvel

/*
 * Compares iFacialMocap packets byte for byte with golden files and pins the rules behind them:
 * percentages, degrees, head position, mirroring, name conversion and locale-free numbers. Most
 * table tests build a small snapshot per row and look at one section or field of the text. The
 * last test sends a stream of frames with changing names through one frame encoder, and checks
 * each packet against a fresh encoder and against a packet built through the name dictionary.
 */
#include "outputs/ifacialmocap/IFacialMocapPacketEncoder.h"

#include "outputs/NameChangeFrames.h"
#include "outputs/ifacialmocap/GoldenCases.h"
#include "outputs/ifacialmocap/IFacialMocapFrameEncoder.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <locale>

namespace kanvel {
namespace {

namespace Encoder = IFacialMocapPacketEncoder;

TEST(IFacialMocapPacketEncoder, EncodesEveryGoldenCase) {
  const auto cases = testing::loadIFacialGoldenCases();
  // Without this, an empty case list would pass the loop below unnoticed.
  ASSERT_GE(cases.size(), 5u);
  for (const auto& [name, c] : cases) {
    const std::string packet = Encoder::encode(c.snapshot, c.version);
    EXPECT_EQ(packet, c.expected) << name << " (" << c.expectedPath << ")";
    // 52 blendshape fields, the head and the two eyes make 55, each closed by its own bar.
    EXPECT_EQ(std::count(packet.begin(), packet.end(), '|'), 55) << name;
    EXPECT_EQ(packet.back(), '|') << name;
  }
}

TEST(IFacialMocapPacketEncoder, VersionsDifferOnlyInTheSeparator) {
  const auto cases = testing::loadIFacialGoldenCases();
  const auto& v1 = cases.at("edges-v1").expected;
  const auto& v2 = cases.at("edges-v2").expected;
  // Must stop the test on a mismatch, since the loop indexes v2 by the length of v1.
  ASSERT_EQ(v1.size(), v2.size());
  EXPECT_NE(v1.find("|eyeBlink_L-1|"), std::string::npos);
  EXPECT_NE(v2.find("|eyeBlink_L&1|"), std::string::npos);
  // Beyond the 52 separators, a v1 packet's "-" are the minus signs the v2 packet has too.
  size_t differences = 0;
  for (size_t i = 0; i < v1.size(); ++i) {
    if (v1[i] != v2[i]) {
      ++differences;
      EXPECT_EQ(v1[i], '-');
      EXPECT_EQ(v2[i], '&');
    }
  }
  EXPECT_EQ(differences, 52u);
}

TEST(IFacialMocapPacketEncoder, BlendshapeValuesBecomeIntegerPercentages) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float value;
    const char* field;
  } cases[] = {
      {0.005f, "jawOpen&1|"},  {0.004f, "jawOpen&0|"},   {0.995f, "jawOpen&100|"}, {1.0f, "jawOpen&100|"},
      {3.0f, "jawOpen&3|"},    {87.0f, "jawOpen&87|"},   {1.4f, "jawOpen&100|"},   {nan, "jawOpen&100|"},
      {-0.2f, "jawOpen&0|"},   {-80.0f, "jawOpen&0|"},   {0.125f, "jawOpen&13|"},  {0.5f, "jawOpen&50|"},
  };
  // Small values are fractions, scaled by 100, rounded and capped: 0.125 gives 12.5 and so 13, and
  // 1.4 gives 100. Larger ones count as percentages already, so 3.0 gives 3 and not 100. Negative
  // values become 0, and NaN becomes 100.
  for (const auto& c : cases) {
    TrackingSnapshot snapshot;
    snapshot.blendshapes = {{"jawOpen", c.value}};
    const auto packet = Encoder::encode(snapshot, IFacialMocapDataVersion::v2);
    // The bars on both sides force a match of the whole field: "jawOpen&1|" is not found in
    // "jawOpen&100|".
    EXPECT_NE(packet.find(std::string("|") + c.field), std::string::npos) << c.value << " -> " << c.field;
  }
}

TEST(IFacialMocapPacketEncoder, AnglesInRadiansBecomeDegreesAndNonFiniteNumbersBecomeZero) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float pitch;
    const char* expected;
  } cases[] = {
      {0.5f, "28.647892"},     {10.0f, "10.000000"},  {-3.2f, "-183.346497"}, {-3.3f, "-3.300000"},
      {3.2415924f, "185.729568"}, {0.0f, "0.000000"}, {std::nanf(""), "0.000000"}, {-inf, "0.000000"},
  };
  // Angles of small magnitude are radians: 0.5 gives 28.647892. From the table, 3.2415924 is still
  // converted while -3.3 passes through as degrees, so the limit lies a little above pi.
  for (const auto& c : cases) {
    TrackingSnapshot snapshot;
    snapshot.anglePitch = c.pitch;
    // With no translation the position is written as three plain zeros, which keeps the tail of
    // the expected text fixed.
    snapshot.poseTranslation.clear();
    const auto head = Encoder::headSection(snapshot);
    EXPECT_EQ(head, std::string("=head#") + c.expected + ",0.000000,0.000000,0.000000,0.000000,0.000000") << c.pitch;
    EXPECT_EQ(Encoder::eyeSection("leftEye", c.pitch, 0), std::string("leftEye#") + c.expected + ",0.000000,0.000000");
  }
}

TEST(IFacialMocapPacketEncoder, HeadPositionUnitsAndSigns) {
  struct Case {
    std::vector<float> translation;
    bool mirrored;
    const char* expected;
  } cases[] = {
      {{12, -30, 450}, false, "0.012000,0.030000,-0.450000"},
      {{12, -30, 450}, true, "-0.012000,0.030000,-0.450000"},
      {{0.1f, 0.2f, 0.3f}, false, "0.100000,-0.200000,-0.300000"},
      {{0, 0, 0}, false, "0.000000,-0.000000,-0.000000"},
      {{0, 0, 0}, true, "-0.000000,-0.000000,-0.000000"},
      {{5, 5, 5}, false, "5.000000,-5.000000,-5.000000"},  // 5 is not above 5: still metres
      {{1, 2}, false, "0.000000,0.000000,0.000000"},
      {{}, true, "0.000000,0.000000,0.000000"},
  };
  // Y and z change sign, and x does too when mirrored. 12, -30, 450 is read as millimetres and
  // divided by 1000, giving 0.012, 0.030 and -0.450. Flipping a zero leaves "-0.000000", which
  // matters in a text comparison; a list that is too short gives unsigned zeros instead.
  for (const auto& c : cases) {
    TrackingSnapshot snapshot;
    snapshot.poseTranslation = c.translation;
    snapshot.isPreviewMirrored = c.mirrored;
    const auto head = Encoder::headSection(snapshot);
    // Yaw and roll are negated even at zero, so their minus signs show up here.
    const std::string angles = c.mirrored ? "0.000000,-0.000000,-0.000000," : "0.000000,0.000000,0.000000,";
    EXPECT_EQ(head, "=head#" + angles + c.expected) << c.translation.size() << " mirrored " << c.mirrored;
  }
}

TEST(IFacialMocapPacketEncoder, MirroringFlipsYawRollAndXOnly) {
  TrackingSnapshot snapshot;
  snapshot.anglePitch = 0.1f;
  snapshot.angleYaw = 0.2f;
  snapshot.angleRoll = -0.3f;
  snapshot.poseTranslation = {0.1f, 0.2f, 0.3f};
  snapshot.rightEyePitch = 0.4f;
  snapshot.leftEyeYaw = -0.4f;
  const auto plain = Encoder::encode(snapshot, IFacialMocapDataVersion::v2);
  snapshot.isPreviewMirrored = true;
  const auto mirrored = Encoder::encode(snapshot, IFacialMocapDataVersion::v2);
  const auto head = [](const std::string& packet) {
    const auto at = packet.find("=head#");
    return packet.substr(at, packet.find('|', at) - at);
  };
  EXPECT_EQ(head(plain), "=head#5.729578,11.459156,-17.188736,0.100000,-0.200000,-0.300000");
  EXPECT_EQ(head(mirrored), "=head#5.729578,-11.459156,17.188736,-0.100000,-0.200000,-0.300000");
  // Everything from the right eye onward must be the same, so mirroring leaves the eye angles
  // alone.
  EXPECT_EQ(plain.substr(plain.find("|rightEye#")), mirrored.substr(mirrored.find("|rightEye#")));
}

TEST(IFacialMocapPacketEncoder, TrackerNamesConvertToTableNames) {
  struct Case {
    const char* tracker;
    const char* expected;
  } cases[] = {
      {"eyeBlink_L", "eyeBlink_L"},      {"eyeBlinkLeft", "eyeBlink_L"},     {"browDownRight", "browDown_R"},
      {"eyeLookUp_R", "eyeLookUp_R"},    {"mouthLeft", "mouthLeft"},         {"jawRight", "jawRight"},
      {"mouth_left", "mouthLeft"},       {"cheekSquintLeft", "cheekSquint_L"}, {"tongue_out", "tongueOut"},
      {"  jawOpen\n", "jawOpen"},        {"mouth_funnel", "mouthFunnel"},    {"unknownShape", "unknownShape"},
      {"eye_LookIn", "eye_LookIn"},
  };
  // A side at the end becomes _L or _R where the table spells it so, but mouthLeft and jawRight
  // are table names themselves and stay whole. Surrounding whitespace is dropped, and names
  // without a match pass through unchanged.
  for (const auto& c : cases) EXPECT_EQ(Encoder::toIFacialName(c.tracker), c.expected) << c.tracker;
}

TEST(IFacialMocapPacketEncoder, TongueFieldOverridesATrackerTongueAndLaterNamesWin) {
  TrackingSnapshot snapshot;
  snapshot.blendshapes = {{"tongueOut", 0.9f}, {"eyeBlinkLeft", 0.1f}, {"eyeBlink_L", 0.7f}};
  snapshot.tongueOut = 0.25f;
  const auto values = Encoder::blendshapeDictionary(snapshot);
  EXPECT_FLOAT_EQ(values.at("tongueOut"), 0.25f);
  EXPECT_FLOAT_EQ(values.at("eyeBlink_L"), 0.7f);
  // Three entries leave two keys, because eyeBlinkLeft and eyeBlink_L convert to the same name.
  EXPECT_EQ(values.size(), 2u);
}

TEST(IFacialMocapPacketEncoder, NumbersIgnoreTheProcessLocale) {
  const auto cases = testing::loadIFacialGoldenCases();
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not generated here";
  // The C++ global locale governs streams and the C locale governs printf and strtof, so both are
  // switched.
  const std::locale savedGlobal = std::locale::global(std::locale("de_DE.UTF-8"));
  const auto& c = cases.at("edges-v2");
  const auto packet = Encoder::encode(c.snapshot, c.version);
  std::locale::global(savedGlobal);
  // Comes last, because installing a named C++ global locale also sets the C locale. Both are
  // restored before the check, so a failure message is not printed in the German format.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(packet, c.expected);
}

// The packet with every field looked up by name in the dictionary, the way a receiver reads it.
std::string byDictionary(const TrackingSnapshot& snapshot, IFacialMocapDataVersion version) {
  const auto dictionary = Encoder::blendshapeDictionary(snapshot);
  // Zero-filled, so a table name that the snapshot lacks is sent as 0.
  std::array<float, Encoder::kNames.size()> values{};
  for (size_t i = 0; i < values.size(); ++i) {
    const auto found = dictionary.find(Encoder::kNames[i]);
    if (found != dictionary.end()) values[i] = found->second;
  }
  std::string packet;
  Encoder::appendPacket(packet, values, snapshot, version);
  return packet;
}

TEST(IFacialMocapFrameEncoder, NamesChangingBetweenFramesNeverLeaveAStalePlan) {
  // Kept across all frames on purpose: a plan left over from an earlier list would put values
  // under the wrong names.
  IFacialMocapFrameEncoder reused;
  const auto frames = testing::nameChangeFrames();
  for (size_t i = 0; i < frames.size(); ++i) {
    // Alternating versions also shows whether anything tied to the separator is carried over from
    // the frame before.
    const auto version = i % 2 ? IFacialMocapDataVersion::v1 : IFacialMocapDataVersion::v2;
    const std::string packet = reused.encode(frames[i], version);
    // A new encoder has no earlier frame to remember, so any difference comes from reuse. The
    // dictionary check below catches an error both encoders share.
    EXPECT_EQ(packet, IFacialMocapFrameEncoder().encode(frames[i], version)) << "frame " << i;
    EXPECT_EQ(packet, byDictionary(frames[i], version)) << "frame " << i;
  }
}

}  // namespace
}  // namespace kanvel

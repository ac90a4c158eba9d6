/*
 * Translates tracker names, values, angles and positions into the receiver's conventions and
 * writes them as text. Values are first brought into 0..1 by normalizedValue, and appendPacket
 * later turns them into whole percentages. The append functions add to the caller's string without
 * clearing it, which lets a frame encoder reuse its buffer. The one-shot encode goes through that
 * same frame encoder, so both routes share one implementation.
 */
#include "outputs/ifacialmocap/IFacialMocapPacketEncoder.h"

#include "outputs/ifacialmocap/IFacialMocapFrameEncoder.h"

#include "tracking/records/FaceKitBlendshapeUtil.h"
#include "tracking/records/TrackingSnapshot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

namespace kanvel::IFacialMocapPacketEncoder {
namespace {

const std::set<std::string_view, std::less<>>& tableNames() {
  // The views point into kNames, which lives as long as the program, so the set can be kept too.
  static const std::set<std::string_view, std::less<>> names(kNames.begin(), kNames.end());
  return names;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the pattern cannot
  // loop forever. The pattern must not be empty.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// 0..1 to the receiver's 0..100 integers, computed in single precision; halves round away from zero.
long percent(float value) {
  // Full scale skips the arithmetic. Below it, 0.125 becomes 12.5 and rounds to 13, and a negative
  // value becomes 0.
  if (value >= 1.0f) return 100;
  const float scaled = std::max(value, 0.0f) * 100.0f;
  return std::lround(scaled);
}

void appendInteger(std::string& out, long value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void appendHeadSection(std::string& out, const TrackingSnapshot& snapshot) {
  // Mirroring left and right reverses yaw and roll but leaves pitch alone; positionMeters flips x
  // to match.
  const float s = snapshot.isPreviewMirrored ? -1.0f : 1.0f;
  const auto position = positionMeters(snapshot.poseTranslation, snapshot.isPreviewMirrored);
  const float numbers[6] = {degrees(snapshot.anglePitch), s * degrees(snapshot.angleYaw),
                            s * degrees(snapshot.angleRoll), position[0], position[1], position[2]};
  out += "=head#";
  for (int i = 0; i < 6; ++i) {
    if (i > 0) out += ',';
    appendFixed6(out, numbers[i]);
  }
}

void appendEyeSection(std::string& out, std::string_view prefix, float pitch, float yaw) {
  out += prefix;
  out += '#';
  appendFixed6(out, degrees(pitch));
  out += ',';
  appendFixed6(out, degrees(yaw));
  out += ',';
  // The third number of an eye field is a constant zero, as only pitch and yaw are passed in.
  appendFixed6(out, 0.0f);
}

}  // namespace

// The order of the tests matters: table names are returned before the suffix rules could split
// them. After that, a normalized "eyeBlinkLeft" becomes "eyeBlink_L". A result that is not in
// kNames is still returned, and the frame encoder then gives it no field.
std::string toIFacialName(const std::string& trackerName) {
  std::string n = FaceKitBlendshapeUtil::normalizeFaceKitName(trackerName);
  // "mouthLeft" or "jawRight" name the shape itself, not a side.
  if (tableNames().contains(n)) return n;
  if (endsWith(n, "Left")) return n.substr(0, n.size() - 4) + "_L";
  if (endsWith(n, "Right")) return n.substr(0, n.size() - 5) + "_R";
  // Reached when the normalized name has no side suffix. A tracker name that already carries a
  // side marker is then kept in its given spelling, apart from "Left" and "Right".
  if (trackerName.find("_L") != std::string::npos || trackerName.find("_R") != std::string::npos) {
    std::string given = trackerName;
    replaceAll(given, "Left", "_L");
    replaceAll(given, "Right", "_R");
    return given;
  }
  return n;
}

float normalizedValue(float value) {
  float v = value;
  // A magnitude above 1.5 is taken as a percentage, so 80 becomes 0.8. A slight overshoot such as
  // 1.2 is not divided and is capped at 1 below.
  if (std::fabs(v) > 1.5f) v = v / 100.0f;
  // NaN is handled explicitly and becomes 1, so percent never has to round it.
  v = std::isnan(v) ? 1.0f : std::min(v, 1.0f);
  return v < 0.0f ? 0.0f : v;
}

std::map<std::string, float, std::less<>> blendshapeDictionary(const TrackingSnapshot& snapshot) {
  std::map<std::string, float, std::less<>> values;
  for (const auto& shape : snapshot.blendshapes) {
    values.insert_or_assign(toIFacialName(shape.name), normalizedValue(shape.value));
  }
  values.insert_or_assign("tongueOut", normalizedValue(snapshot.tongueOut));
  return values;
}

// NaN fails the comparison and comes back unchanged; appendFixed6 then writes it as 0.
float degrees(float angle) {
  // Multiplication first, in single precision, with the receiver's own constants.
  if (std::fabs(angle) <= 3.2415924f) return angle * 180.0f / 3.1415925f;
  return angle;
}

std::array<float, 3> positionMeters(std::span<const float> translation, bool mirrored) {
  if (translation.size() < 3) return {0.0f, 0.0f, 0.0f};
  float x = translation[0];
  float y = translation[1];
  float z = translation[2];
  // One large component rescales all three, which keeps them in the same unit: (100, 50, 600)
  // becomes (0.1, 0.05, 0.6) and leaves unmirrored as (0.1, -0.05, -0.6).
  if (std::max({std::fabs(x), std::fabs(y), std::fabs(z)}) > 5.0f) {
    x *= 0.001f;
    y *= 0.001f;
    z *= 0.001f;
  }
  return {mirrored ? -x : x, -y, -z};
}

std::string headSection(const TrackingSnapshot& snapshot) {
  std::string out;
  appendHeadSection(out, snapshot);
  return out;
}

std::string eyeSection(std::string_view prefix, float pitch, float yaw) {
  std::string out;
  appendEyeSection(out, prefix, pitch, yaw);
  return out;
}

void appendFixed6(std::string& out, float value) {
  // A "nan" or "inf" field makes receivers drop or misparse the whole packet.
  const double widened = std::isfinite(value) ? static_cast<double>(value) : 0.0;
  // The largest float has 39 digits before the point; with sign, point and six decimals that is 47
  // characters, so the buffer is big enough.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, widened, std::chars_format::fixed, 6);
  out.append(buffer, result.ptr);
}

std::string encode(const TrackingSnapshot& snapshot, IFacialMocapDataVersion version) {
  IFacialMocapFrameEncoder encoder;
  return encoder.encode(snapshot, version);
}

// The values must already be in kNames order, as each is paired with its name by index. A jawOpen
// of 0.5 is written as "jawOpen-50|" for v1 and "jawOpen&50|" otherwise.
void appendPacket(std::string& out, std::span<const float, kNames.size()> values, const TrackingSnapshot& snapshot,
                  IFacialMocapDataVersion version) {
  const char separator = version == IFacialMocapDataVersion::v1 ? '-' : '&';
  for (size_t i = 0; i < kNames.size(); ++i) {
    out += kNames[i];
    out += separator;
    appendInteger(out, percent(values[i]));
    out += '|';
  }
  appendHeadSection(out, snapshot);
  out += '|';
  appendEyeSection(out, "rightEye", snapshot.rightEyePitch, snapshot.rightEyeYaw);
  out += '|';
  appendEyeSection(out, "leftEye", snapshot.leftEyePitch, snapshot.leftEyeYaw);
  out += '|';
}

}  // namespace kanvel::IFacialMocapPacketEncoder

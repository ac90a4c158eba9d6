#include "tracking/records/FaceKitBlendshapeUtil.h"

#include <algorithm>
#include <cmath>

namespace kanvel::FaceKitBlendshapeUtil {

namespace {

// Byte length of the Unicode white-space or line-break character that starts `text`, 0 if none.
size_t leadingSpaceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (text.size() >= 2 && b0 == 0xC2) {
    const auto b1 = static_cast<unsigned char>(text[1]);
    if (b1 == 0x85 || b1 == 0xA0) return 2;  // NEL, no-break space
  }
  if (text.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(text[1]);
    const auto b2 = static_cast<unsigned char>(text[2]);
    if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
    if (b0 == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) {
      return 3;  // U+2000..U+200A, line and paragraph separators, U+202F
    }
    if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // ideographic space
  }
  return 0;
}

size_t trailingSpaceLength(std::string_view text) {
  for (size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    if (leadingSpaceLength(text.substr(text.size() - length)) == length) return length;
  }
  return 0;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  size_t position = 0;
  while ((position = text.find(from, position)) != std::string::npos) {
    text.replace(position, from.size(), to);
    position += to.size();
  }
}

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string_view trimmedWhitespace(std::string_view text) {
  while (size_t n = leadingSpaceLength(text)) text.remove_prefix(n);
  while (size_t n = trailingSpaceLength(text)) text.remove_suffix(n);
  return text;
}

std::string normalizeFaceKitName(std::string_view name) {
  const std::string_view trimmed = trimmedWhitespace(name);
  if (trimmed == "tongue_out" || trimmed == "tongueOut") return "tongueOut";

  std::string replaced(trimmed);
  replaceAll(replaced, "_L", "Left");
  replaceAll(replaced, "_R", "Right");
  if (replaced.find('_') == std::string::npos) return replaced;

  std::string result;
  result.reserve(replaced.size());
  bool first = true;
  size_t start = 0;
  while (start <= replaced.size()) {
    size_t end = replaced.find('_', start);
    if (end == std::string::npos) end = replaced.size();
    if (end > start) {
      std::string_view piece(replaced.data() + start, end - start);
      if (first) {
        result.append(piece);
        first = false;
      } else {
        result.push_back(asciiUpper(piece.front()));
        result.append(piece.substr(1));
      }
    }
    start = end + 1;
  }
  return result;
}

Mat3f rotationMatrix(std::span<const float> values) {
  Mat3f matrix;
  if (values.size() < 9) return matrix;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) matrix.m[r][c] = values[r * 3 + c];
  }
  return matrix;
}

Quatf normalized(const Quatf& q) {
  const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // Written as "not positive" so that a NaN length also falls back to the identity.
  if (!(length > 0.0f)) return Quatf{};
  return Quatf{q.x / length, q.y / length, q.z / length, q.w / length};
}

namespace {

Mat3f matrixOfUnit(const Quatf& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  Mat3f m;
  m.m[0][0] = 1 - 2 * (y * y + z * z);
  m.m[0][1] = 2 * (x * y - z * w);
  m.m[0][2] = 2 * (x * z + y * w);
  m.m[1][0] = 2 * (x * y + z * w);
  m.m[1][1] = 1 - 2 * (x * x + z * z);
  m.m[1][2] = 2 * (y * z - x * w);
  m.m[2][0] = 2 * (x * z - y * w);
  m.m[2][1] = 2 * (y * z + x * w);
  m.m[2][2] = 1 - 2 * (x * x + y * y);
  return m;
}

}  // namespace

std::vector<float> rotationMatrixValues(const Quatf& q) {
  const Mat3f m = matrixOfUnit(normalized(q));
  std::vector<float> values;
  values.reserve(9);
  for (const auto& row : m.m) values.insert(values.end(), std::begin(row), std::end(row));
  return values;
}

float mapClamp(float value, float open, float close) {
  float v = std::fabs(value) > 1.5f ? value / 100.0f : value;
  v = std::clamp(v, 0.0f, 1.0f);
  if (v <= open) return 0;
  if (v >= close) return 1;
  if (close - open <= 0.00001f) return 0;
  return std::clamp((v - open) / (close - open), 0.0f, 1.0f);
}

YawPitchRoll eulerYXZ(const Quatf& q) {
  const Mat3f matrix = matrixOfUnit(normalized(q));
  const auto& m = matrix.m;
  YawPitchRoll angles;
  if (std::fabs(m[1][2]) < 0.999f) {
    angles.yaw = std::atan2(m[0][2], m[2][2]);
    angles.roll = std::atan2(m[1][0], m[1][1]);
  } else {
    // Gimbal lock: yaw and roll turn about the same axis, so all of it is given to yaw.
    angles.yaw = std::atan2(-m[2][0], m[0][0]);
    angles.roll = 0;
  }
  angles.pitch = std::asin(std::clamp(-m[1][2], -1.0f, 1.0f));
  return angles;
}

Quatf quaternion(const Mat3f& matrix) {
  const auto& m = matrix.m;
  const float trace = m[0][0] + m[1][1] + m[2][2];
  Quatf q;
  if (trace > 0) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q.w = 0.25f * s;
    q.x = (m[2][1] - m[1][2]) / s;
    q.y = (m[0][2] - m[2][0]) / s;
    q.z = (m[1][0] - m[0][1]) / s;
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    const float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;
    q.w = (m[2][1] - m[1][2]) / s;
    q.x = 0.25f * s;
    q.y = (m[0][1] + m[1][0]) / s;
    q.z = (m[0][2] + m[2][0]) / s;
  } else if (m[1][1] > m[2][2]) {
    const float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;
    q.w = (m[0][2] - m[2][0]) / s;
    q.x = (m[0][1] + m[1][0]) / s;
    q.y = 0.25f * s;
    q.z = (m[1][2] + m[2][1]) / s;
  } else {
    const float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;
    q.w = (m[1][0] - m[0][1]) / s;
    q.x = (m[0][2] + m[2][0]) / s;
    q.y = (m[1][2] + m[2][1]) / s;
    q.z = 0.25f * s;
  }
  return normalized(q);
}

}  // namespace kanvel::FaceKitBlendshapeUtil

#pragma once

#include "tracking/records/BlendshapeNames.h"
#include "tracking/records/TrackingSnapshot.h"

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kanvel::testing {

// A golden OSC message: hex byte pairs, with "#" starting a comment to the end of the line.
inline std::vector<uint8_t> readHexGolden(const std::string& name) {
  std::ifstream stream(std::filesystem::path(KANVEL_VMC_GOLDEN_DIR) / (name + ".hex"));
  std::vector<uint8_t> bytes;
  std::string line;
  while (std::getline(stream, line)) {
    line = line.substr(0, line.find('#'));
    for (size_t i = 0; i < line.size();) {
      if (std::isxdigit(static_cast<unsigned char>(line[i])) == 0) {
        ++i;
        continue;
      }
      bytes.push_back(static_cast<uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
      i += 2;
    }
  }
  return bytes;
}

// One OSC message as this test's own decoder reads it, apart from liblo and the encoder: strings
// and floats in the order of the type tags.
struct OscMessage {
  std::string address;
  std::string tags;  // without the leading ","
  std::vector<std::string> strings;
  std::vector<float> floats;
};

// None when the bytes are not exactly one OSC 1.0 message of "s" and "f" arguments: a string not
// ended by a zero, padding that is not zero or not to a multiple of 4, a tag of another type,
// bytes left over.
inline std::optional<OscMessage> decodeOscMessage(std::span<const uint8_t> bytes) {
  size_t at = 0;
  auto readString = [&]() -> std::optional<std::string> {
    size_t end = at;
    while (end < bytes.size() && bytes[end] != 0) ++end;
    if (end >= bytes.size()) return std::nullopt;
    std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end));
    const size_t next = (end / 4 + 1) * 4;
    if (next > bytes.size()) return std::nullopt;
    for (size_t i = end; i < next; ++i) {
      if (bytes[i] != 0) return std::nullopt;
    }
    at = next;
    return text;
  };
  OscMessage message;
  const auto address = readString();
  const auto tags = readString();
  if (!address || address->empty() || address->front() != '/' || !tags || tags->empty() || tags->front() != ',') {
    return std::nullopt;
  }
  message.address = *address;
  message.tags = tags->substr(1);
  for (const char tag : message.tags) {
    if (tag == 's') {
      const auto text = readString();
      if (!text) return std::nullopt;
      message.strings.push_back(*text);
    } else if (tag == 'f') {
      if (at + 4 > bytes.size()) return std::nullopt;
      const uint32_t bits = uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
                            uint32_t{bytes[at + 3]};
      message.floats.push_back(std::bit_cast<float>(bits));
      at += 4;
    } else {
      return std::nullopt;
    }
  }
  if (at != bytes.size()) return std::nullopt;
  return message;
}

// Every face-kit shape the tracker names, with distinct values, and the tongue.
inline TrackingSnapshot fullTrackerFrame() {
  TrackingSnapshot snapshot;
  const auto& names = fallbackBlendshapeNames();
  for (size_t i = 0; i < names.size(); ++i) {
    snapshot.blendshapes.push_back({names[i], static_cast<float>(i + 1) / 64.0f});
  }
  snapshot.tongueOut = 0.75f;
  // Turned to the performer's left, looking a little up, the right ear a little down.
  snapshot.angleYaw = 0.4f;
  snapshot.anglePitch = -0.2f;
  snapshot.angleRoll = 0.1f;
  return snapshot;
}

}  // namespace kanvel::testing

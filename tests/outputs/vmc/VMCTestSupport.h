#pragma once

#include "tracking/records/BlendshapeNames.h"
#include "tracking/records/TrackingSnapshot.h"

#include <filesystem>
#include <fstream>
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

// Every face-kit shape the tracker names, with distinct values, and the tongue.
inline TrackingSnapshot fullTrackerFrame() {
  TrackingSnapshot snapshot;
  const auto& names = fallbackBlendshapeNames();
  for (size_t i = 0; i < names.size(); ++i) {
    snapshot.blendshapes.push_back({names[i], static_cast<float>(i + 1) / 64.0f});
  }
  snapshot.tongueOut = 0.75f;
  return snapshot;
}

}  // namespace kanvel::testing

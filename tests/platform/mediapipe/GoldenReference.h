#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What MediaPipe itself found on the footage (tests/data/footage/golden).
namespace kanvel::mediapipe::testing {

struct GoldenPoint {
  float x = 0, y = 0, z = 0;   // x, y normalised to the frame
  float visibility = 1;
};

struct GoldenHand {
  std::array<GoldenPoint, 21> landmarks{};
  std::string label;  // "Left" or "Right"
  float score = 0;
};

struct GoldenFrame {
  std::string name;
  int width = 0;
  int height = 0;
  std::vector<GoldenHand> hands;
  std::optional<std::array<GoldenPoint, 33>> pose;
};

std::vector<GoldenFrame> readGolden(const std::filesystem::path& file);

}  // namespace kanvel::mediapipe::testing

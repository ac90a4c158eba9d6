#include "GoldenReference.h"

#include <fstream>

#include <nlohmann/json.hpp>

namespace kanvel::mediapipe::testing {

namespace {

GoldenPoint point(const nlohmann::json& p) {
  GoldenPoint g{p[0].get<float>(), p[1].get<float>(), p[2].get<float>(), 1};
  if (p.size() > 3 && p[3].is_number()) g.visibility = p[3].get<float>();
  return g;
}

}  // namespace

std::vector<GoldenFrame> readGolden(const std::filesystem::path& file) {
  std::ifstream in(file);
  const auto document = nlohmann::json::parse(in);
  std::vector<GoldenFrame> frames;
  for (const auto& f : document["frames"]) {
    GoldenFrame frame{f["frame"].get<std::string>(), f["width"].get<int>(), f["height"].get<int>(), {}, std::nullopt};
    const auto& result = f["result"];
    if (result.is_object() && result.contains("hands")) {
      for (const auto& h : result["hands"]) {
        GoldenHand hand;
        for (std::size_t i = 0; i < 21; ++i) hand.landmarks[i] = point(h["landmarks"][i]);
        hand.label = h["handedness"]["label"].get<std::string>();
        hand.score = h["handedness"]["score"].get<float>();
        frame.hands.push_back(hand);
      }
    }
    if (result.is_object() && result.contains("landmarks") && result["landmarks"].is_array()) {
      std::array<GoldenPoint, 33> pose{};
      for (std::size_t i = 0; i < 33; ++i) pose[i] = point(result["landmarks"][i]);
      frame.pose = pose;
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace kanvel::mediapipe::testing

#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a graph of a bundle must offer to take its place in the pipeline: its one float input and the
// float outputs the pipeline reads, by name and exact shape. A graph is checked against it when it is
// loaded, so a wrong graph is refused there, never misread frame after frame.
namespace kanvel::mediapipe {

struct TensorSpec {
  std::string name;
  std::vector<std::int64_t> shape;
  std::int64_t elementCount() const;
  bool operator==(const TensorSpec&) const = default;
};

struct GraphContract {
  std::string role;  // as the bundle's manifest names it
  TensorSpec input;
  std::vector<TensorSpec> outputs;  // in the order the pipeline reads them
  bool operator==(const GraphContract&) const = default;
};

// "[1,192,192,3]"
std::string describeShape(const std::vector<std::int64_t>& shape);

// The four graphs of the hand and pose landmarkers.
const GraphContract& palmDetectorContract();
const GraphContract& handLandmarksContract();
const GraphContract& poseDetectorContract();
const GraphContract& poseLandmarksContract();

}  // namespace kanvel::mediapipe

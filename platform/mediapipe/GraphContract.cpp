#include "platform/mediapipe/GraphContract.h"

namespace kanvel::mediapipe {

std::int64_t TensorSpec::elementCount() const {
  std::int64_t count = 1;
  for (auto d : shape) count *= d;
  return count;
}

std::string describeShape(const std::vector<std::int64_t>& shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(shape[i]);
  }
  text += ']';
  return text;
}

const GraphContract& palmDetectorContract() {
  static const GraphContract contract{
      "palm_detector", {"input_1", {1, 192, 192, 3}}, {{"Identity", {1, 2016, 18}}, {"Identity_1", {1, 2016, 1}}}};
  return contract;
}

const GraphContract& handLandmarksContract() {
  static const GraphContract contract{"hand_landmarks",
                                      {"input_1", {1, 224, 224, 3}},
                                      {{"Identity", {1, 63}},
                                       {"Identity_1", {1, 1}},
                                       {"Identity_2", {1, 1}},
                                       {"Identity_3", {1, 63}}}};
  return contract;
}

const GraphContract& poseDetectorContract() {
  static const GraphContract contract{
      "pose_detector", {"input_1", {1, 224, 224, 3}}, {{"Identity", {1, 2254, 12}}, {"Identity_1", {1, 2254, 1}}}};
  return contract;
}

// The segmentation output is left out: the pipeline does not read it.
const GraphContract& poseLandmarksContract() {
  static const GraphContract contract{"pose_landmarks",
                                      {"input_1", {1, 256, 256, 3}},
                                      {{"Identity", {1, 195}},
                                       {"Identity_1", {1, 1}},
                                       {"Identity_3", {1, 64, 64, 39}},
                                       {"Identity_4", {1, 117}}}};
  return contract;
}

}  // namespace kanvel::mediapipe

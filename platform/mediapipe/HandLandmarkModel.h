#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/mediapipe/BgraImage.h"
#include "platform/mediapipe/Geometry.h"
#include "platform/mediapipe/OnnxGraph.h"
#include "platform/mediapipe/RoiCrop.h"
#include "platform/mediapipe/SquareCropRun.h"
#include "platform/result/Result.h"

// The 21-point hand landmark model on one rotated square of the frame.
namespace kanvel::mediapipe {

inline constexpr int kHandLandmarkCount = 21;

struct HandLandmarks {
  float presence = 0;         // that a hand is in the square at all
  float leftProbability = 0;  // that it is the hand labelled "Left"
  std::array<Point3, kHandLandmarkCount> landmarks{};  // normalised to the frame
  std::array<Point3, kHandLandmarkCount> world{};      // metres, about the hand's centre
  bool operator==(const HandLandmarks&) const = default;
};

class HandLandmarkModel {
 public:
  explicit HandLandmarkModel(std::shared_ptr<const OnnxGraph> graph, SamplingGrid grid = SamplingGrid::pixelCentres);

  Result<HandLandmarks, std::string> run(const BgraImage& image, const RotatedRect& rect);

 private:
  SquareCropRun crop_;
};

}  // namespace kanvel::mediapipe

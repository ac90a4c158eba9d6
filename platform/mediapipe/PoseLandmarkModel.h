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

// The pose landmark model on one rotated square of the frame: 33 body landmarks and two auxiliary
// points that place the next frame's square.
namespace kanvel::mediapipe {

inline constexpr int kPoseLandmarkCount = 33;

struct PoseLandmark {
  Point3 position;  // normalised to the frame
  float visibility = 0;
  float presence = 0;
  bool operator==(const PoseLandmark&) const = default;
};

struct PoseLandmarks {
  float presence = 0;  // that a person is in the square at all
  std::array<PoseLandmark, kPoseLandmarkCount> landmarks{};
  std::array<Point3, kPoseLandmarkCount> world{};  // metres, about the hips' centre
  Point2 auxiliaryCentre;                          // points 33 and 34, normalised to the frame
  Point2 auxiliarySizeAndRotation;
  bool operator==(const PoseLandmarks&) const = default;
};

class PoseLandmarkModel {
 public:
  explicit PoseLandmarkModel(std::shared_ptr<const OnnxGraph> graph, SamplingGrid grid = SamplingGrid::pixelCentres);

  Result<PoseLandmarks, std::string> run(const BgraImage& image, const RotatedRect& rect);

 private:
  SquareCropRun crop_;
};

}  // namespace kanvel::mediapipe

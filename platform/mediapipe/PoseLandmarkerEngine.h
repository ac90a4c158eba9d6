#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/mediapipe/AuxiliaryPointSmoothing.h"
#include "platform/mediapipe/BgraImage.h"
#include "platform/mediapipe/Geometry.h"
#include "platform/mediapipe/LandmarkerTypes.h"
#include "platform/mediapipe/OnnxGraph.h"
#include "platform/mediapipe/PoseLandmarkModel.h"
#include "platform/mediapipe/SsdDetector.h"
#include "platform/result/Result.h"

// The pose landmarker in video mode: a person found once is followed from frame to frame through the
// landmark model's auxiliary points, and the pose detector runs again only while fewer people are
// followed than asked for.
namespace kanvel::mediapipe {

struct PoseObservation {
  std::array<PoseLandmark, kPoseLandmarkCount> landmarks{};  // normalised to the frame
  std::array<Point3, kPoseLandmarkCount> world{};             // metres
  bool operator==(const PoseObservation&) const = default;
};

struct PoseGraphs {
  std::shared_ptr<const OnnxGraph> poseDetector;
  std::shared_ptr<const OnnxGraph> poseLandmarks;
};

class PoseLandmarkerEngine {
 public:
  PoseLandmarkerEngine(const PoseGraphs& graphs, LandmarkerSettings settings);

  Result<std::vector<PoseObservation>, LandmarkerError> detect(const BgraImage& image, std::int64_t timestampMs);

  // The rectangles followed into the next frame.
  std::vector<RotatedRect> trackedRects() const;

 private:
  // A person followed from frame to frame: where to look next, and the smoothing of its points.
  struct Track {
    RotatedRect rect;
    AuxiliaryPointSmoothing smoothing;
  };

  Result<std::vector<Track>, std::string> tracksToLookAt(const BgraImage& image);

  LandmarkerSettings settings_;
  SsdDetector detector_;
  PoseLandmarkModel landmarkModel_;
  std::vector<Track> tracked_;
  ImageSize trackedSize_;
  std::optional<std::int64_t> lastTimestampMs_;
};

}  // namespace kanvel::mediapipe

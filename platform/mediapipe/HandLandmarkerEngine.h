#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/mediapipe/BgraImage.h"
#include "platform/mediapipe/FrameArea.h"
#include "platform/mediapipe/Geometry.h"
#include "platform/mediapipe/HandLandmarkModel.h"
#include "platform/mediapipe/Handedness.h"
#include "platform/mediapipe/LandmarkerTypes.h"
#include "platform/mediapipe/OnnxGraph.h"
#include "platform/mediapipe/SsdDetector.h"
#include "platform/result/Result.h"

// The hand landmarker in video mode. Hands found in one frame are followed into the next from their
// own landmarks; the palm detector runs only while fewer hands are followed than asked for, so
// following every hand costs one landmark model run per hand and frame.
namespace kanvel::mediapipe {

struct HandObservation {
  std::array<Point3, kHandLandmarkCount> landmarks{};  // normalised to the whole frame
  std::array<Point3, kHandLandmarkCount> world{};
  Handedness handedness;
  bool operator==(const HandObservation&) const = default;
};

struct HandGraphs {
  std::shared_ptr<const OnnxGraph> palmDetector;
  std::shared_ptr<const OnnxGraph> handLandmarks;
};

class HandLandmarkerEngine {
 public:
  HandLandmarkerEngine(const HandGraphs& graphs, LandmarkerSettings settings);

  // One frame at `timestampMs`, which must come after the previous frame's. With a region, only that
  // part of the frame is searched and followed; the landmarks are still normalised to the whole frame.
  Result<std::vector<HandObservation>, LandmarkerError> detect(const BgraImage& image,
                                                               const std::optional<FrameRegion>& region,
                                                               std::int64_t timestampMs);

  // The rectangles followed into the next frame.
  const std::vector<RotatedRect>& trackedRects() const { return tracked_; }

 private:
  struct Candidate {
    RotatedRect rect;
    HandLandmarks found;
  };

  Result<std::vector<RotatedRect>, std::string> rectsToLookAt(const BgraImage& image, const FrameArea& area);
  Result<std::vector<Candidate>, std::string> landmarksIn(const BgraImage& image, const std::vector<RotatedRect>& rects);
  std::vector<HandObservation> keepDistinct(std::vector<Candidate> candidates, ImageSize size);

  LandmarkerSettings settings_;
  SsdDetector palmDetector_;
  HandLandmarkModel landmarkModel_;
  std::vector<RotatedRect> tracked_;
  ImageSize trackedSize_;
  std::optional<std::int64_t> lastTimestampMs_;
};

}  // namespace kanvel::mediapipe

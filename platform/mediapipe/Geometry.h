#pragma once

#include <vector>

// The values the hand and pose graphs pass between their stages. Coordinates are normalised to the
// frame (x by its width, y by its height, y down) unless a name says pixels; an angle is in radians
// and, y pointing down, a positive one turns clockwise on screen.
namespace kanvel::mediapipe {

struct Point2 {
  float x = 0, y = 0;
  bool operator==(const Point2&) const = default;
};

struct Point3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const Point3&) const = default;
};

struct ImageSize {
  int width = 0;
  int height = 0;
  bool operator==(const ImageSize&) const = default;
};

// An axis-aligned box by its top-left corner and size.
struct BoundingBox {
  float xMin = 0, yMin = 0, width = 0, height = 0;
  bool operator==(const BoundingBox&) const = default;
};

// One detector hit: its score, its box and its keypoints.
struct Detection {
  float score = 0;
  BoundingBox box;
  std::vector<Point2> keypoints;
  bool operator==(const Detection&) const = default;
};

// A rotated rectangle of the frame, the region a landmark model looks at: its centre, its size and
// its rotation about the centre.
struct RotatedRect {
  float xCenter = 0, yCenter = 0, width = 0, height = 0, rotation = 0;
  bool operator==(const RotatedRect&) const = default;
};

}  // namespace kanvel::mediapipe

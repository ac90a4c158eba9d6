#pragma once

#include <array>
#include <cmath>

// Points of one face in image pixels (y down), in dlib's 68-point layout: the landmark model gives
// one point per mouth corner, so the inner corners 60 and 64 repeat the outer ones 48 and 54.
namespace kanvel::facekit {

struct Point2 {
  double x = 0, y = 0;
  bool operator==(const Point2&) const = default;
};

using Shape68 = std::array<Point2, 68>;

inline double distance(Point2 a, Point2 b) { return std::hypot(a.x - b.x, a.y - b.y); }
inline Point2 midpoint(Point2 a, Point2 b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

}  // namespace kanvel::facekit

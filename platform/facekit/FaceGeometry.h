#pragma once

#include <array>
#include <cmath>

// Points of one face in image pixels (y down), in the common 68-point layout, each taken from the
// face mesh's point at that place; the inner mouth corners 60 and 64 repeat the outer ones 48 and 54.
namespace kanvel::facekit {

struct Point2 {
  double x = 0, y = 0;
  bool operator==(const Point2&) const = default;
};

using Shape68 = std::array<Point2, 68>;

inline double distance(Point2 a, Point2 b) { return std::hypot(a.x - b.x, a.y - b.y); }
inline Point2 midpoint(Point2 a, Point2 b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

}  // namespace kanvel::facekit

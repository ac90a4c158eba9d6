#pragma once

#include "tracking/records/VectorTypes.h"

// The one vocabulary of flat points and rectangles, beside the tracking records' `Size2d`: what the
// overlays, the avatar stage's layout and the mapping graph place things with.
namespace kanvel {

struct Point2d {
  double x = 0;
  double y = 0;
  bool operator==(const Point2d&) const = default;
};

// By its top-left corner and its size.
struct Rect2d {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
  bool operator==(const Rect2d&) const = default;
};

// Whole pixels, as a toolkit allocates them.
struct Size2i {
  int width = 0;
  int height = 0;
  bool operator==(const Size2i&) const = default;
};

struct Rect2i {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect2i&) const = default;
};

}  // namespace kanvel

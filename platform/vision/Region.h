#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

// A region of a frame that a model's square input is cut from: its centre and size normalised to the
// frame (x and width by the frame's width, y and height by its height, y down) and the angle it is
// turned by, radians, positive clockwise on screen. A square region in pixels has width * W ==
// height * H.
namespace kanvel::platform::vision {

struct Region {
  double cx = 0.5, cy = 0.5, width = 1, height = 1, rotation = 0;
  bool operator==(const Region&) const = default;
};

// An angle in [-pi, pi).
inline double normalizeRadians(double angle) {
  return angle - 2 * std::numbers::pi * std::floor((angle + std::numbers::pi) / (2 * std::numbers::pi));
}

// The turn that brings the line from point 0 to point 1 (normalised, y down) to `target` radians
// counter-clockwise from the image's x axis: a face's eye line is brought level with target 0.
inline double rotationBetween(double x0, double y0, double x1, double y1, int frameWidth, int frameHeight, double target = 0) {
  return normalizeRadians(target - std::atan2(-(y1 - y0) * frameHeight, (x1 - x0) * frameWidth));
}

// The region moved by a share of its own size along its own axes, then made square on its longer
// side in pixels and scaled by `scale`.
inline Region squareLong(Region region, int frameWidth, int frameHeight, double scale, double shiftX = 0, double shiftY = 0) {
  const double w = frameWidth, h = frameHeight;
  const double c = std::cos(region.rotation), s = std::sin(region.rotation);
  region.cx += (w * region.width * shiftX * c - h * region.height * shiftY * s) / w;
  region.cy += (w * region.width * shiftX * s + h * region.height * shiftY * c) / h;
  const double side = std::max(region.width * w, region.height * h) * scale;
  region.width = side / w, region.height = side / h;
  return region;
}

}  // namespace kanvel::platform::vision

#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/mediapipe/Geometry.h"

namespace kanvel::mediapipe {

// A caller's BGRA pixels, read in place: one byte each of blue, green, red and alpha per pixel.
struct BgraImage {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::size_t bytesPerRow = 0;
  ImageSize size() const { return {width, height}; }
  bool operator==(const BgraImage&) const = default;
};

// A box of whole pixels, [left, right) × [top, bottom).
struct PixelBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  bool operator==(const PixelBox&) const = default;
};

}  // namespace kanvel::mediapipe

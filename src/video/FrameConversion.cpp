#include "video/FrameConversion.h"

#include <cstddef>

namespace kanvel::frame_conversion {
namespace {

inline void swizzle(const uint8_t* from, uint8_t* to) {
  to[0] = from[2];
  to[1] = from[1];
  to[2] = from[0];
  to[3] = from[3];
}

void convertRow(const uint8_t* source, uint8_t* destination, int width, bool mirror) {
  if (mirror) {
    for (int x = 0; x < width; ++x) swizzle(source + static_cast<size_t>(width - 1 - x) * 4, destination + static_cast<size_t>(x) * 4);
  } else {
    for (int x = 0; x < width; ++x) swizzle(source + static_cast<size_t>(x) * 4, destination + static_cast<size_t>(x) * 4);
  }
}

// x ÷ 255 rounded to nearest, exact for every x up to 255 × 255, without a division so that the
// loop below vectorises.
inline unsigned roundedDivideBy255(unsigned x) {
  const unsigned t = x + 128;
  return (t + (t >> 8)) >> 8;
}

}  // namespace

void rgbaToBGRA(const uint8_t* rgba, uint8_t* bgra, int width, int height, bool flipVertical, bool mirror) {
  const size_t stride = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    const int sourceRow = flipVertical ? height - 1 - y : y;
    convertRow(rgba + static_cast<size_t>(sourceRow) * stride, bgra + static_cast<size_t>(y) * stride, width, mirror);
  }
}

void flattenOntoBlack(const uint8_t* __restrict rgba, uint8_t* __restrict flattened, int64_t pixelCount) {
  for (int64_t i = 0; i < pixelCount; ++i) {
    const uint8_t* from = rgba + static_cast<size_t>(i) * 4;
    uint8_t* to = flattened + static_cast<size_t>(i) * 4;
    const unsigned alpha = from[3];
    for (int c = 0; c < 3; ++c) to[c] = static_cast<uint8_t>(roundedDivideBy255(from[c] * alpha));
    to[3] = 255;
  }
}

}  // namespace kanvel::frame_conversion

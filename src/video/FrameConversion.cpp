#include "video/FrameConversion.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace kanvel::frame_conversion {
namespace {

// One pixel as a little-endian word: red and blue trade places, green and alpha stay. Whole words
// (not bytes) let GCC vectorise the reflected row as well as the straight one.
static_assert(std::endian::native == std::endian::little);
inline uint32_t swappedRedBlue(uint32_t pixel) {
  return (pixel & 0xFF00FF00u) | ((pixel & 0x000000FFu) << 16) | ((pixel >> 16) & 0x000000FFu);
}

inline void convertPixel(const uint8_t* from, uint8_t* to) {
  uint32_t pixel;
  std::memcpy(&pixel, from, 4);
  pixel = swappedRedBlue(pixel);
  std::memcpy(to, &pixel, 4);
}

void convertRow(const uint8_t* __restrict source, uint8_t* __restrict destination, int width, bool mirror) {
  const auto count = static_cast<size_t>(width);
  if (mirror) {
    for (size_t x = 0; x < count; ++x) convertPixel(source + (count - 1 - x) * 4, destination + x * 4);
  } else {
    for (size_t x = 0; x < count; ++x) convertPixel(source + x * 4, destination + x * 4);
  }
}

// Two 8-bit values in the 16-bit lanes of `lanes` (bits 0–7 and 16–23), each times `alpha` and
// divided by 255, rounded to nearest: x ÷ 255 is (t + t ÷ 256) ÷ 256 with t = x + 128, exact for
// every x up to 255 × 255, and no lane carries into the next.
inline uint32_t scaledLanes(uint32_t lanes, uint32_t alpha) {
  const uint32_t t = lanes * alpha + 0x00800080u;
  return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// One pixel as a little-endian word, flattened: red and blue share one multiply, green takes the
// other, alpha becomes 255. Whole words let GCC vectorise the loop.
inline uint32_t flattenedPixel(uint32_t pixel) {
  const uint32_t alpha = pixel >> 24;
  const uint32_t redBlue = scaledLanes(pixel & 0x00FF00FFu, alpha);
  const uint32_t green = scaledLanes((pixel >> 8) & 0x000000FFu, alpha);
  return redBlue | (green << 8) | 0xFF000000u;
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
    uint32_t pixel;
    std::memcpy(&pixel, rgba + static_cast<size_t>(i) * 4, 4);
    pixel = flattenedPixel(pixel);
    std::memcpy(flattened + static_cast<size_t>(i) * 4, &pixel, 4);
  }
}

}  // namespace kanvel::frame_conversion

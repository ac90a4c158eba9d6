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

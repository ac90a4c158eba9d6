#include "video/FrameConversion.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

namespace kanvel::frame_conversion {
namespace {

static_assert(std::endian::native == std::endian::little);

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

// libyuv names formats by the little-endian word: its ABGR is our RGBA in memory, its ARGB our BGRA.
// A negative height reads the source from its last row up.
void rgbaToBGRA(const uint8_t* rgba, uint8_t* bgra, int width, int height, bool flipVertical, bool mirror) {
  const int stride = width * 4;
  if (!mirror) {
    libyuv::ABGRToARGB(rgba, stride, bgra, stride, width, flipVertical ? -height : height);
    return;
  }
  // Reflected into the destination row, then swapped there in place: two passes over a row that is
  // still in the cache, where a reflection of its own would cost a third.
  for (int y = 0; y < height; ++y) {
    const int sourceRow = flipVertical ? height - 1 - y : y;
    uint8_t* row = bgra + static_cast<size_t>(y) * stride;
    libyuv::ARGBMirror(rgba + static_cast<size_t>(sourceRow) * stride, stride, row, stride, width, 1);
    libyuv::ABGRToARGB(row, stride, row, stride, width, 1);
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

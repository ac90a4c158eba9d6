#pragma once

#include <cstdint>

// The pixel work every video output shares: frames arrive as straight-alpha RGBA rows of width × 4
// bytes.
namespace kanvel::frame_conversion {

// RGBA into BGRA (alpha unchanged). With flipVertical the source rows run bottom-up and leave top
// first; with mirror every row is reflected left to right. Destination rows width × 4; the two
// buffers do not overlap.
void rgbaToBGRA(const uint8_t* rgba, uint8_t* bgra, int width, int height, bool flipVertical, bool mirror);

// Flattens straight-alpha RGBA over opaque black from `rgba` into `flattened` (the two do not
// overlap): each colour c becomes c × a ÷ 255 (rounded to nearest) and alpha 255.
void flattenOntoBlack(const uint8_t* rgba, uint8_t* flattened, int64_t pixelCount);

}  // namespace kanvel::frame_conversion

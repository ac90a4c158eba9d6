#pragma once

#include <cstdint>

namespace kanvel::focalis {

enum class FocalisPixelFormat {
  rgb24,   // R, G, B
  rgba32,  // R, G, B, A
  bgra32,  // B, G, R, A
};

// A borrowed view of one decoded frame, rows from the top. Alpha is ignored: camera frames are opaque.
struct FocalisImage {
  int64_t width = 0;
  int64_t height = 0;
  int64_t bytesPerRow = 0;
  FocalisPixelFormat format = FocalisPixelFormat::bgra32;
  const uint8_t* pixels = nullptr;
};

}  // namespace kanvel::focalis

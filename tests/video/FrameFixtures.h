#pragma once

#include <cstdint>
#include <vector>

namespace kanvel::testing {

// An RGBA frame whose every pixel tells where it came from: R = x mod 251, G = y mod 241,
// B = (x + y) mod 239, A = 200.
inline std::vector<uint8_t> coordinateFrame(int width, int height) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(x % 251);
      p[1] = static_cast<uint8_t>(y % 241);
      p[2] = static_cast<uint8_t>((x + y) % 239);
      p[3] = 200;
    }
  }
  return rgba;
}

struct BGRA {
  uint8_t b, g, r, a;
  bool operator==(const BGRA&) const = default;
};

inline BGRA expectedBGRA(int sourceX, int sourceY) {
  return {static_cast<uint8_t>((sourceX + sourceY) % 239), static_cast<uint8_t>(sourceY % 241),
          static_cast<uint8_t>(sourceX % 251), 200};
}

inline BGRA pixelAt(const uint8_t* bgra, size_t bytesPerRow, int x, int y) {
  const uint8_t* p = bgra + static_cast<size_t>(y) * bytesPerRow + static_cast<size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace kanvel::testing

#include "video/FrameConversion.h"

#include <gtest/gtest.h>

#include <vector>

namespace kanvel {
namespace {

TEST(FrameConversion, RGBAToBGRAPlacesEveryPixelByFlipAndMirror) {
  constexpr int w = 3, h = 2;
  std::vector<uint8_t> rgba;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) rgba.insert(rgba.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 50, 7});
  }
  for (const bool flip : {false, true}) {
    for (const bool mirror : {false, true}) {
      std::vector<uint8_t> bgra(rgba.size());
      frame_conversion::rgbaToBGRA(rgba.data(), bgra.data(), w, h, flip, mirror);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const uint8_t* p = bgra.data() + (y * w + x) * 4;
          EXPECT_EQ(p[0], 50);
          EXPECT_EQ(p[1], flip ? h - 1 - y : y) << flip << mirror;
          EXPECT_EQ(p[2], mirror ? w - 1 - x : x) << flip << mirror;
          EXPECT_EQ(p[3], 7);
        }
      }
    }
  }
}

TEST(FrameConversion, FlatteningScalesColourByAlphaOverBlack) {
  struct Case {
    std::vector<uint8_t> in, out;
  };
  const Case cases[] = {
      {{200, 100, 50, 0}, {0, 0, 0, 255}},
      {{200, 100, 50, 255}, {200, 100, 50, 255}},
      {{255, 1, 2, 128}, {128, 1, 1, 255}},
  };
  for (auto c : cases) {
    frame_conversion::flattenOntoBlack(c.in.data(), 1);
    EXPECT_EQ(c.in, c.out);
  }
}

}  // namespace
}  // namespace kanvel

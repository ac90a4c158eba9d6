#include "video/FrameConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kanvel {
namespace {

// A tiny frame and one wide enough for the vector code's whole blocks and an odd remainder.
TEST(FrameConversion, RGBAToBGRAPlacesEveryPixelByFlipAndMirror) {
  struct Size {
    int w, h;
  };
  for (const Size size : {Size{3, 2}, Size{69, 5}}) {
    const int w = size.w, h = size.h;
    std::vector<uint8_t> rgba;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x)
        rgba.insert(rgba.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 50, static_cast<uint8_t>(7 + x)});
    }
    for (const bool flip : {false, true}) {
      for (const bool mirror : {false, true}) {
        std::vector<uint8_t> bgra(rgba.size());
        frame_conversion::rgbaToBGRA(rgba.data(), bgra.data(), w, h, flip, mirror);
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            const uint8_t* p = bgra.data() + (y * w + x) * 4;
            const int sourceX = mirror ? w - 1 - x : x;
            wrong += p[0] != 50 || p[1] != (flip ? h - 1 - y : y) || p[2] != sourceX || p[3] != 7 + sourceX;
          }
        }
        EXPECT_EQ(wrong, 0) << w << "x" << h << " flip " << flip << " mirror " << mirror;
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
    const std::vector<uint8_t> source = c.in;
    std::vector<uint8_t> flattened(4, 77);
    frame_conversion::flattenOntoBlack(c.in.data(), flattened.data(), 1);
    EXPECT_EQ(flattened, c.out);
    EXPECT_EQ(c.in, source) << "the source is only read";
  }
}

TEST(FrameConversion, FlatteningRoundsEveryColourAndAlphaToNearest) {
  std::vector<uint8_t> rgba;
  for (int colour = 0; colour < 256; ++colour) {
    for (int alpha = 0; alpha < 256; ++alpha) {
      rgba.insert(rgba.end(), {static_cast<uint8_t>(colour), static_cast<uint8_t>(255 - colour), 0, static_cast<uint8_t>(alpha)});
    }
  }
  std::vector<uint8_t> flattened(rgba.size());
  frame_conversion::flattenOntoBlack(rgba.data(), flattened.data(), static_cast<int64_t>(rgba.size() / 4));
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const int alpha = rgba[i + 3];
    for (size_t c = 0; c < 3; ++c) {
      const auto expected = std::lround(rgba[i + c] * alpha / 255.0);
      ASSERT_EQ(flattened[i + c], expected) << "colour " << int(rgba[i + c]) << " alpha " << alpha;
    }
    ASSERT_EQ(flattened[i + 3], 255);
  }
}

}  // namespace
}  // namespace kanvel

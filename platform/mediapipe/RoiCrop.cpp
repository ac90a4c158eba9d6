#include "platform/mediapipe/RoiCrop.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kanvel::mediapipe {

namespace {

struct Rgb {
  float r = 0, g = 0, b = 0;
};

class Sampler {
 public:
  Sampler(const BgraImage& image, const PixelBox& visible, CropBorder border)
      : image_(image), visible_(visible), border_(border) {}

  Rgb at(float x, float y) const {
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const float fx = x - fx0, fy = y - fy0;
    const int x0 = static_cast<int>(fx0), y0 = static_cast<int>(fy0);
    Rgb p00, p10, p01, p11;
    if (x0 >= visible_.left && y0 >= visible_.top && x0 + 1 < visible_.right && y0 + 1 < visible_.bottom) {
      const std::uint8_t* row0 = image_.pixels + static_cast<std::size_t>(y0) * image_.bytesPerRow + 4 * static_cast<std::size_t>(x0);
      const std::uint8_t* row1 = row0 + image_.bytesPerRow;
      p00 = read(row0), p10 = read(row0 + 4), p01 = read(row1), p11 = read(row1 + 4);
    } else {
      p00 = tap(x0, y0), p10 = tap(x0 + 1, y0), p01 = tap(x0, y0 + 1), p11 = tap(x0 + 1, y0 + 1);
    }
    const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
    return {w00 * p00.r + w10 * p10.r + w01 * p01.r + w11 * p11.r, w00 * p00.g + w10 * p10.g + w01 * p01.g + w11 * p11.g,
            w00 * p00.b + w10 * p10.b + w01 * p01.b + w11 * p11.b};
  }

 private:
  static Rgb read(const std::uint8_t* bgra) {
    return {static_cast<float>(bgra[2]), static_cast<float>(bgra[1]), static_cast<float>(bgra[0])};
  }

  Rgb tap(int x, int y) const {
    if (border_ == CropBorder::zero) {
      if (x < visible_.left || y < visible_.top || x >= visible_.right || y >= visible_.bottom) return {};
    } else {
      x = std::clamp(x, visible_.left, visible_.right - 1);
      y = std::clamp(y, visible_.top, visible_.bottom - 1);
    }
    return read(image_.pixels + static_cast<std::size_t>(y) * image_.bytesPerRow + 4 * static_cast<std::size_t>(x));
  }

  const BgraImage& image_;
  PixelBox visible_;
  CropBorder border_;
};

}  // namespace

void cropToTensor(const BgraImage& image, const RotatedRect& rect, const PixelBox& visible, const CropSpec& spec,
                  std::span<float> out) {
  const std::size_t side = static_cast<std::size_t>(std::max(spec.side, 0));
  if (out.size() < side * side * 3) return;
  const float scale = spec.range == ValueRange::zeroToOne ? 1.0f / 255.0f : 1.0f / 127.5f;
  const float offset = spec.range == ValueRange::zeroToOne ? 0.0f : -1.0f;
  if (visible.empty() || image.pixels == nullptr) {
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(side * side * 3), offset);
    return;
  }
  const Sampler sampler(image, visible, spec.border);
  const float centreX = rect.xCenter * static_cast<float>(image.width);
  const float centreY = rect.yCenter * static_cast<float>(image.height);
  const float lengthX = rect.width * static_cast<float>(image.width);
  const float lengthY = rect.height * static_cast<float>(image.height);
  const float c = std::cos(rect.rotation), s = std::sin(rect.rotation);
  const float n = static_cast<float>(side);
  const bool centres = spec.grid == SamplingGrid::pixelCentres;
  const float outputOffset = centres ? 0.5f : 0.0f;
  const float sourceOffset = centres ? 0.5f : 0.0f;
  float* o = out.data();
  for (std::size_t v = 0; v < side; ++v) {
    const float ty = ((static_cast<float>(v) + outputOffset) / n - 0.5f) * lengthY;
    for (std::size_t u = 0; u < side; ++u) {
      const float tx = ((static_cast<float>(u) + outputOffset) / n - 0.5f) * lengthX;
      const Rgb p = sampler.at(centreX + c * tx - s * ty - sourceOffset, centreY + s * tx + c * ty - sourceOffset);
      *o++ = p.r * scale + offset;
      *o++ = p.g * scale + offset;
      *o++ = p.b * scale + offset;
    }
  }
}

}  // namespace kanvel::mediapipe

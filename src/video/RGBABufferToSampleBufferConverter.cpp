#include "video/RGBABufferToSampleBufferConverter.h"

#include "video/FrameConversion.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace kanvel {
namespace {

constexpr double kUnscaledTolerance = 0.001;

// Source column (or row) for each output column: pixel centres mapped through the scale factor.
std::vector<int> sampleMap(int outSize, int inSize, bool scaled) {
  std::vector<int> map(static_cast<size_t>(outSize), -1);
  const double factor = static_cast<double>(inSize) / outSize;
  for (int i = 0; i < outSize; ++i) {
    const int source = scaled ? static_cast<int>(std::floor((i + 0.5) * factor)) : i;
    map[static_cast<size_t>(i)] = source < inSize ? source : (scaled ? inSize - 1 : -1);
  }
  return map;
}

}  // namespace

RGBABufferToSampleBufferConverter::RGBABufferToSampleBufferConverter(int width, int height)
    : outWidth_(width), outHeight_(height) {
  makePixelBuffer();
}

void RGBABufferToSampleBufferConverter::makePixelBuffer() { pixelBuffer_ = cmio::SharedFrameBuffer::create(outWidth_, outHeight_); }

bool RGBABufferToSampleBufferConverter::permute(const uint8_t* rgba, bool flipVertical, bool mirror) {
  if (!pixelBuffer_) return false;
  frame_conversion::rgbaToBGRA(rgba, pixelBuffer_->data(), outWidth_, outHeight_, flipVertical, mirror);
  return true;
}

std::optional<SampleBuffer> RGBABufferToSampleBufferConverter::convert(const SourceImage& image, bool flipVertical,
                                                                        time::MonotonicTime time, bool mirror) {
  if (!pixelBuffer_ || !image.pixels || image.width <= 0 || image.height <= 0 ||
      (image.channels != 3 && image.channels != 4)) {
    return std::nullopt;
  }
  const double sx = static_cast<double>(outWidth_) / image.width;
  const double sy = static_cast<double>(outHeight_) / image.height;
  const bool scaled = std::abs(sx - 1) > kUnscaledTolerance || std::abs(sy - 1) > kUnscaledTolerance;
  const std::vector<int> columns = sampleMap(outWidth_, image.width, scaled);
  const std::vector<int> rows = sampleMap(outHeight_, image.height, scaled);

  uint8_t* out = pixelBuffer_->data();
  // An unscaled image smaller than the output leaves the rest transparent black.
  std::memset(out, 0, pixelBuffer_->size());
  for (int y = 0; y < outHeight_; ++y) {
    int sourceRow = rows[static_cast<size_t>(y)];
    if (sourceRow < 0) continue;
    if (flipVertical) sourceRow = image.height - 1 - sourceRow;
    const uint8_t* in = image.pixels + static_cast<size_t>(sourceRow) * image.bytesPerRow;
    uint8_t* row = out + static_cast<size_t>(y) * pixelBuffer_->bytesPerRow();
    for (int x = 0; x < outWidth_; ++x) {
      const int column = columns[static_cast<size_t>(mirror ? outWidth_ - 1 - x : x)];
      if (column < 0) continue;
      const uint8_t* pixel = in + static_cast<size_t>(column) * static_cast<size_t>(image.channels);
      uint8_t* target = row + static_cast<size_t>(x) * 4;
      target[0] = pixel[2];
      target[1] = pixel[1];
      target[2] = pixel[0];
      target[3] = image.channels == 4 ? pixel[3] : 0xFF;
    }
  }
  return SampleBuffer{time};
}

}  // namespace kanvel

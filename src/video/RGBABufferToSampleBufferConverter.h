#pragma once

#include "platform/cmio/SharedFrameBuffer.h"
#include "platform/time/Time.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace kanvel {

// A frame written into the output buffer, with the time it is shown at.
struct SampleBuffer {
  time::MonotonicTime presentationTime;
  bool operator==(const SampleBuffer&) const = default;
};

// An image to render: 8-bit RGB or RGBA (straight alpha), top row first.
struct SourceImage {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  size_t bytesPerRow = 0;
  int channels = 4;
};

// Renders frames into the one BGRA output buffer that the camera device shares (memfd), reused
// for every frame.
class RGBABufferToSampleBufferConverter {
 public:
  RGBABufferToSampleBufferConverter(int width, int height);

  int outWidth() const { return outWidth_; }
  int outHeight() const { return outHeight_; }
  cmio::SharedFrameBuffer* pixelBuffer() { return pixelBuffer_.get(); }

  // A tightly packed RGBA frame of exactly the output size, converted in one pass: channels swapped
  // into place, the bottom row first when flipVertical, each row reflected left to right when mirror.
  bool permute(const uint8_t* rgba, bool flipVertical, bool mirror);

  // Any size: each axis is scaled on its own to fill the output (so another aspect ratio is
  // stretched), unless both factors are within 0.001 of 1, when the image is drawn unscaled.
  std::optional<SampleBuffer> convert(const SourceImage& image, bool flipVertical, time::MonotonicTime time,
                                      bool mirror);

 private:
  void makePixelBuffer();

  int outWidth_;
  int outHeight_;
  std::unique_ptr<cmio::SharedFrameBuffer> pixelBuffer_;
};

}  // namespace kanvel

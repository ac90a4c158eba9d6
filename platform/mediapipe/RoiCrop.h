#pragma once

#include <span>

#include "platform/mediapipe/BgraImage.h"
#include "platform/mediapipe/Geometry.h"

// Fills a model's input tensor from a rotated rectangle of the frame: one affine warp with bilinear
// sampling of the caller's BGRA pixels (OpenCV's, in 1/32 of a pixel: three times as fast as a
// float warp of our own, and the same landmarks to a hundredth of a pixel on the test footage),
// then float RGB (NHWC) in the model's value range.
namespace kanvel::mediapipe {

// Where the samples fall. The two differ by half an output pixel, which matters to the detectors:
// they see the whole frame shrunk several times, and bilinear sampling then picks different pixels.
enum class SamplingGrid {
  // Output pixel centres spread evenly over the rectangle ((u + 0.5) / side across it) and source
  // pixel centres at whole coordinates + 0.5: how a GPU samples a texture, and how MediaPipe's
  // reference output on the test footage was made. What the library uses.
  pixelCentres,
  // Output pixel u at u / side across the rectangle, source pixel centres at whole coordinates: how
  // OpenCV's warp on the CPU samples (the worked examples the pipeline was checked against).
  pixelCorners,
};

enum class CropBorder {
  zero,       // outside the visible pixels reads as black (the detectors' letterbox)
  replicate,  // outside reads as the nearest visible pixel (the landmark crops)
};

enum class ValueRange {
  zeroToOne,      // v / 255
  minusOneToOne,  // v / 127.5 − 1
};

struct CropSpec {
  int side = 0;
  CropBorder border = CropBorder::zero;
  ValueRange range = ValueRange::zeroToOne;
  SamplingGrid grid = SamplingGrid::pixelCentres;
  bool operator==(const CropSpec&) const = default;
};

// `out` holds side × side × 3 floats. Only the pixels in `visible` are read: the rest of the frame
// counts as outside.
void cropToTensor(const BgraImage& image, const RotatedRect& rect, const PixelBox& visible, const CropSpec& spec,
                  std::span<float> out);

}  // namespace kanvel::mediapipe

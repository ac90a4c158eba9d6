#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/vision/Region.h"

// Model inputs cut from a camera frame: a turned square of the frame, resampled to the model's side,
// as RGB floats. The frame comes as the camera delivers it, a luma plane and, for a colour frame, the
// interleaved chroma plane of 4:2:0 (NV12); only the pixels of the crop are converted to RGB.
namespace kanvel::platform::vision {

struct FramePlanes {
  int width = 0, height = 0;
  const std::uint8_t* luma = nullptr;
  std::size_t lumaBytesPerRow = 0;
  // Cb, Cr pairs at half the width and height; null for a grey frame.
  const std::uint8_t* chroma = nullptr;
  std::size_t chromaBytesPerRow = 0;
  // Luma 16..235 and chroma 16..240 ('420v'); otherwise the full 0..255 ('420f').
  bool videoRange = false;
};

// What lies outside the frame: black (the detectors were trained on letterboxed frames), or the
// frame's edge pixels repeated (the landmark models' crops).
enum class CropBorder { black, edge };
// The tensor's values: 0..1, or -1..1.
enum class CropValues { unit, signedUnit };

// Fills `rgb` (side * side * 3 floats, rows from the top, R G B per pixel) with `region` of the frame:
// output pixel (u, v) samples the frame at centre + R(rotation) * (width * (u / side - 0.5),
// height * (v / side - 0.5)), bilinearly. False when the frame or the tensor is unusable.
bool cropToTensor(const FramePlanes& frame, const Region& region, int side, CropBorder border, CropValues values,
                  std::span<float> rgb);

}  // namespace kanvel::platform::vision

#pragma once

#include <cstdint>
#include <string>

namespace kanvel::focalis {

// π rounded toward zero in single precision; the fields of view are defined with this value.
inline constexpr float kFieldOfViewPi = 3.1415925f;

// A pinhole camera in pixels for an image of `width` × `height`.
struct CameraIntrinsics {
  float fx = 0;
  float fy = 0;
  float cx = 0;  // from the left edge
  float cy = 0;  // from the top edge
  int64_t width = 0;
  int64_t height = 0;
  std::string source;  // "moge2-onnx" for an estimate

  static constexpr const char* kEstimateSource = "moge2-onnx";

  // Degrees; 0 when the focal length or the size cannot describe a camera.
  float fovYDegrees() const;
  float fovXDegrees() const;

  static CameraIntrinsics centered(float fx, float fy, int64_t width, int64_t height, std::string source);

  // The same camera for an image of another size; with square pixels fx follows the scaled fy.
  CameraIntrinsics scaled(int64_t toWidth, int64_t toHeight, bool squarePixels) const;

  bool operator==(const CameraIntrinsics&) const = default;
};

}  // namespace kanvel::focalis

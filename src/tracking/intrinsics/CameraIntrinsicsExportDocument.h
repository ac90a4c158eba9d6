#pragma once

#include "packages/focalis/CameraIntrinsics.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kanvel {

// The file in which the intrinsics of the current camera are exported.
struct CameraIntrinsicsExportDocument {
  static constexpr const char* kFormat = "kanvel-camera-intrinsics";
  static constexpr int64_t kFormatVersion = 1;

  std::string format = kFormat;
  int64_t formatVersion = kFormatVersion;
  std::string deviceID;
  std::string deviceName;
  int64_t width = 0;
  int64_t height = 0;
  float fx = 0;
  float fy = 0;
  float cx = 0;
  float cy = 0;
  float fovXDegrees = 0;
  float fovYDegrees = 0;
  std::string source;
  // Lens-distortion coefficients by name; the application builds none, and then the key is left out.
  std::optional<std::map<std::string, float>> distortion;

  // The intrinsics in use for a camera, or none while there are none (no size or no vertical focal).
  static std::optional<CameraIntrinsicsExportDocument> make(const focalis::CameraIntrinsics& inUse,
                                                            std::string deviceID, std::string deviceName);

  // Pretty-printed with sorted keys; none when a value cannot be written (a non-finite number).
  std::optional<std::string> encodeJSON() const;
  // Every key is required except "distortion".
  static std::optional<CameraIntrinsicsExportDocument> decodeJSON(std::string_view text);

  // "<device name>.kanvel-camera-intrinsics.json" with "/" and ":" made "-" and blanks trimmed.
  static std::string defaultExportFileName(std::string_view deviceName);

  bool operator==(const CameraIntrinsicsExportDocument&) const = default;
};

// Whether published intrinsics describe a camera: a size and a vertical focal length.
bool hasCameraIntrinsics(const focalis::CameraIntrinsics& inUse);

}  // namespace kanvel

#pragma once

namespace kanvel::landmarka {

// One landmark as the library gives it: normalised or world coordinates, 32-bit floats.
struct LandmarkPoint {
  float x = 0, y = 0, z = 0;

  bool operator==(const LandmarkPoint&) const = default;
};

}  // namespace kanvel::landmarka

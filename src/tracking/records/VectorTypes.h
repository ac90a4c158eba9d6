#pragma once

#include <cstdint>

// Small fixed vectors shared by the tracking records. Each compares lane by lane with ordinary
// floating-point comparison, so a NaN lane makes a vector unequal to every vector, itself included.
namespace kanvel {

struct Vec2f {
  float x = 0;
  float y = 0;
  bool operator==(const Vec2f&) const = default;
};

struct Vec3f {
  float x = 0;
  float y = 0;
  float z = 0;
  bool operator==(const Vec3f&) const = default;
};

// Four vertex indices of one mesh quad.
struct Vec4u {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t z = 0;
  uint32_t w = 0;
  bool operator==(const Vec4u&) const = default;
};

// Imaginary part (x, y, z), real part w; the default is the identity rotation.
struct Quatf {
  float x = 0;
  float y = 0;
  float z = 0;
  float w = 1;
  bool operator==(const Quatf&) const = default;
};

// A 3x3 matrix; m[r][c] is row r, column c.
struct Mat3f {
  float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  bool operator==(const Mat3f&) const = default;
};

struct Size2d {
  double width = 0;
  double height = 0;
  bool operator==(const Size2d&) const = default;
};

}  // namespace kanvel

#include "outputs/vts/ShortestFloatText.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kanvel::vts {
namespace {

std::string reference(float value) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

std::string fast(float value) {
  char buffer[32];
  return std::string(buffer, ShortestFloatText::write(buffer, value));
}

// Every value with its neighbours one and two steps either side, and its negation.
void addWithNeighbours(std::vector<float>& values, float value) {
  float down = value, up = value;
  values.push_back(value);
  for (int i = 0; i < 2; ++i) {
    down = std::nextafter(down, -std::numeric_limits<float>::infinity());
    up = std::nextafter(up, std::numeric_limits<float>::infinity());
    values.push_back(down);
    values.push_back(up);
  }
}

std::vector<float> tableValues() {
  std::vector<float> values;
  std::mt19937 random(20261216);
  // Any bit pattern: every exponent, subnormals, NaNs and infinities among them.
  for (int i = 0; i < 200000; ++i) values.push_back(std::bit_cast<float>(static_cast<uint32_t>(random())));
  // The ranges parameters live in, where the integer path does the work.
  std::uniform_real_distribution<float> unit(-1.5f, 1.5f), wide(-40.0f, 40.0f);
  for (int i = 0; i < 200000; ++i) values.push_back(unit(random)), values.push_back(wide(random));
  for (int i = -2000; i <= 2000; ++i) values.push_back(static_cast<float>(i)), values.push_back(static_cast<float>(i) / 100);
  // Powers of two (the gap below is half the one above) and of ten, the edges of the integer
  // path (1/64 and 2^24) and the points where fixed and scientific text change places.
  for (int e = -40; e <= 40; ++e) addWithNeighbours(values, std::ldexp(1.0f, e));
  for (int e = -12; e <= 12; ++e) addWithNeighbours(values, std::pow(10.0f, static_cast<float>(e)));
  for (float v : {16777216.0f, 16777215.0f, 0.015625f, 1e7f, 1.2e7f, 123456.7f, 0.0001f, 0.00012f, 9.9999999f, 99.999999f})
    addWithNeighbours(values, v);
  // Halfway decimals: the floats nearest to d.ddddd5 and their neighbours, where rounding the
  // last digit the wrong way shows.
  std::uniform_int_distribution<int> digits(0, 999999);
  for (int i = 0; i < 20000; ++i) {
    const std::string text = std::to_string(digits(random) % 30) + "." + std::to_string(digits(random)) + "5";
    float parsed = 0;
    std::from_chars(text.data(), text.data() + text.size(), parsed);
    addWithNeighbours(values, parsed);
  }
  values.push_back(0.0f);
  values.push_back(-0.0f);
  values.push_back(std::numeric_limits<float>::denorm_min());
  values.push_back(-std::numeric_limits<float>::denorm_min());
  values.push_back(std::nextafter(std::numeric_limits<float>::min(), 0.0f));  // the largest subnormal
  values.push_back(std::numeric_limits<float>::min());
  values.push_back(std::numeric_limits<float>::max());
  values.push_back(std::numeric_limits<float>::lowest());
  values.push_back(std::numeric_limits<float>::infinity());
  values.push_back(-std::numeric_limits<float>::infinity());
  values.push_back(std::numeric_limits<float>::quiet_NaN());
  return values;
}

TEST(ShortestFloatTextTest, WritesTheBytesOfToChars) {
  const std::vector<float> values = tableValues();
  for (float value : values) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    for (float v : {value, -value}) {
      const std::string expected = reference(v);
      ASSERT_EQ(fast(v), expected) << "bits " << std::hex << std::bit_cast<uint32_t>(v) << " (from " << bits << ")";
    }
  }
}

}  // namespace
}  // namespace kanvel::vts

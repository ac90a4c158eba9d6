#include "outputs/vts/ShortestFloat.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

using kanvel::vts::writeShortestFloat;

namespace {

std::string_view ours(float value, char (&buffer)[32]) { return {buffer, writeShortestFloat(buffer, value)}; }
std::string_view standard(float value, char (&buffer)[32]) {
  return {buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr};
}

// Every float of [first, last) by bit pattern; answers the first one written differently.
uint32_t firstDifference(uint32_t first, uint32_t last, uint32_t stride) {
  char a[32], b[32];
  for (uint32_t bits = first; bits < last; bits += stride) {
    const float value = std::bit_cast<float>(bits);
    if (ours(value, a) != standard(value, b)) return bits;
  }
  return 0;
}

}  // namespace

// The whole range of the own path, every float in it: 2^-10 up to 2^10.
TEST(ShortestFloat, EveryFloatOfTheFastRangeIsWrittenAsToCharsWritesIt) {
  const uint32_t first = std::bit_cast<uint32_t>(std::ldexp(1.0f, -10));
  const uint32_t last = std::bit_cast<uint32_t>(std::ldexp(1.0f, 10));
  const uint32_t found = firstDifference(first, last, 1);
  char a[32], b[32];
  const float value = std::bit_cast<float>(found);
  EXPECT_EQ(found, 0u) << "ours " << ours(value, a) << ", to_chars " << standard(value, b);
}

TEST(ShortestFloat, NegativeValuesOfTheFastRangeToo) {
  const uint32_t sign = 0x80000000u;
  const uint32_t first = sign | std::bit_cast<uint32_t>(std::ldexp(1.0f, -10));
  const uint32_t last = sign | std::bit_cast<uint32_t>(std::ldexp(1.0f, 10));
  EXPECT_EQ(firstDifference(first, last, 7), 0u);
}

// Values the smoothing really produces outside the range: the tail of an approach to zero, large
// reshaped values, and the edges of the range itself.
TEST(ShortestFloat, ValuesOutsideTheFastRangeFallBackToToChars) {
  const float cases[] = {0.0f,
                         -0.0f,
                         1e-5f,
                         -3.2e-8f,
                         std::numeric_limits<float>::denorm_min(),
                         std::numeric_limits<float>::min(),
                         std::nextafter(std::ldexp(1.0f, -10), 0.0f),
                         std::ldexp(1.0f, 10),
                         1024.5f,
                         123456.78f,
                         1e10f,
                         -std::numeric_limits<float>::max(),
                         std::numeric_limits<float>::infinity()};
  for (float value : cases) {
    char a[32], b[32];
    EXPECT_EQ(ours(value, a), standard(value, b)) << "bits " << std::bit_cast<uint32_t>(value);
  }
}

// Texts a reader of the request sees, as a table of what the path must give.
TEST(ShortestFloat, TypicalParameterValues) {
  const std::pair<float, std::string_view> cases[] = {
      {0.5f, "0.5"}, {1.25f, "1.25"}, {30.0f, "30"}, {-30.0f, "-30"}, {0.1f, "0.1"}, {28.647888f, "28.647888"},
      {0.0019230769f, "0.0019230769"}, {0.98076922f, "0.9807692"}, {-1.5f, "-1.5"}};
  for (const auto& [value, text] : cases) {
    char a[32];
    EXPECT_EQ(ours(value, a), text);
  }
}

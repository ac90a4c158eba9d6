#include "platform/text/JSONNumbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace kanvel::json_text {
namespace {

TEST(JSONNumbersTest, FloatsAreWrittenInTheirShortestFormWithTheChosenWholeNumberForm) {
  struct Case {
    float value;
    std::string asInteger;
    std::string asDouble;
  };
  const Case cases[] = {
      {0.2f, "0.2", "0.2"},
      {1000.5f, "1000.5", "1000.5"},
      {1.0f, "1", "1.0"},
      {-30.0f, "-30", "-30.0"},
      {0.0f, "0", "0.0"},
      {1e20f, "1e+20", "1e+20"},  // beyond what an integer form may carry exactly
      {std::numeric_limits<float>::quiet_NaN(), "null", "null"},
      {std::numeric_limits<float>::infinity(), "null", "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(floatNumber(c.value, WholeFloat::asInteger).dump(), c.asInteger) << c.value;
    EXPECT_EQ(floatNumber(c.value, WholeFloat::asDouble).dump(), c.asDouble) << c.value;
  }
}

TEST(JSONNumbersTest, EveryWrittenFloatReadsBackAsTheSameFloat) {
  // Walks the bit patterns in a stride so that every exponent is visited, including subnormals.
  for (uint32_t bits = 1; bits < 0x7f800000u; bits += 0x00012345u) {
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    const std::string written = floatNumber(value, WholeFloat::asDouble).dump();
    EXPECT_EQ(static_cast<float>(nlohmann::json::parse(written).get<double>()), value) << written;
  }
}

}  // namespace
}  // namespace kanvel::json_text

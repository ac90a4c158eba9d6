#include "platform/text/BoundedJSON.h"

#include <gtest/gtest.h>

namespace kanvel::json_text {
namespace {

std::string nestedArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(BoundedJSON, CountsNestingOutsideStrings) {
  struct Case {
    std::string text;
    int depth;
  };
  const Case cases[] = {
      {"1", 0},
      {"{}", 1},
      {R"({"a":[1,{"b":[]}]})", 4},
      {R"(["[[[[", "\"]]]{"])", 1},  // brackets and escaped quotes inside strings do not count
      {R"({"a":"\\"})", 1},          // an escaped backslash ends before the closing quote
  };
  for (const auto& c : cases) EXPECT_EQ(nestingDepth(c.text), c.depth) << c.text;
}

TEST(BoundedJSON, AcceptsTheLimitAndRefusesOneLevelMore) {
  EXPECT_TRUE(parseBounded(nestedArrays(kMaxJSONDepth)).value.has_value());
  const auto refused = parseBounded(nestedArrays(kMaxJSONDepth + 1));
  EXPECT_FALSE(refused.value.has_value());
  EXPECT_NE(refused.error.find("nested"), std::string::npos);
}

TEST(BoundedJSON, RefusesAMillionLevelsQuickly) {
  // Two megabytes of brackets: the parse never starts, so nothing grows or recurses.
  const auto refused = parseBounded(nestedArrays(1'000'000));
  EXPECT_FALSE(refused.value.has_value());
}

TEST(BoundedJSON, RefusesInvalidTextWithItsOwnReason) {
  const auto refused = parseBounded("{\"a\": 1,}");
  EXPECT_FALSE(refused.value.has_value());
  EXPECT_EQ(refused.error, "not valid JSON");
}

}  // namespace
}  // namespace kanvel::json_text

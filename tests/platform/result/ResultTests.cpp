#include "platform/result/Result.h"

#include <gtest/gtest.h>

#include <string>

namespace kanvel {
namespace {

enum class ParseError { empty, notANumber };

Result<int, ParseError> parse(const std::string& text) {
  if (text.empty()) return Result<int, ParseError>::failure(ParseError::empty);
  if (text.find_first_not_of("0123456789") != std::string::npos) {
    return Result<int, ParseError>::failure(ParseError::notANumber);
  }
  return Result<int, ParseError>::success(std::stoi(text));
}

TEST(Result, CarriesAValueOrTheTypedReason) {
  const auto good = parse("42");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 42);
  const auto bad = parse("4x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), ParseError::notANumber);
  EXPECT_EQ(parse("").valueOr(-1), -1);
  EXPECT_EQ(parse("7"), (Result<int, ParseError>::success(7)));
  EXPECT_NE(parse(""), parse("x"));
}

TEST(Result, VoidResultIsSuccessOrItsError) {
  using Saved = Result<void, std::string>;
  EXPECT_TRUE(Saved::success().ok());
  const auto failed = Saved::failure("disk full");
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "disk full");
}

}  // namespace
}  // namespace kanvel

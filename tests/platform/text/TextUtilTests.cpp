#include "platform/text/TextUtil.h"

#include <gtest/gtest.h>

#include <clocale>

namespace kanvel::text {
namespace {

TEST(TextUtil, TrimsOnlyASCIIWhitespace) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"  host.local\t\n", "host.local"},
      {"", ""},
      {" \r\n ", ""},
      {"\xC2\xA0name", "\xC2\xA0name"},  // a no-break space is part of the text, not trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(trimmed(c.input), c.expected) << c.input;
}

TEST(TextUtil, DecimalsAreBareDigitsWithTheirSign) {
  const std::pair<int64_t, std::string_view> cases[] = {
      {0, "0"}, {1920, "1920"}, {-7, "-7"}, {INT64_MAX, "9223372036854775807"}, {INT64_MIN, "-9223372036854775808"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(decimal(value), expected);
}

TEST(TextUtil, FoldsASCIICaseWhateverTheProcessLocale) {
  // Under a Turkish locale std::tolower('I') is not 'i'; a hash or a host name must not depend on it.
  if (!std::setlocale(LC_ALL, "tr_TR.UTF-8")) GTEST_SKIP() << "tr_TR.UTF-8 is not generated (scripts/setup makes it)";
  EXPECT_EQ(asciiLowercased("ABCDEF0123 IÇ"), "abcdef0123 i\xC3\x87");
  EXPECT_TRUE(equalsIgnoringASCIICase("MouthSmile_L", "mouthsmile_l"));
  EXPECT_FALSE(equalsIgnoringASCIICase("eyeBlink", "eyeBlinks"));
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace kanvel::text

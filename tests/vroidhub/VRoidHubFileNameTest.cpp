#include "vroidhub/VRoidHubFileName.h"

#include <gtest/gtest.h>

using namespace kanvel;

namespace {

std::string repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

}  // namespace

TEST(VRoidHubFileName, SanitisesDisplayNames) {
  struct Case { std::string name; std::string expected; };
  const Case cases[] = {
      {"  My Model!  ", "My_Model_"},
      {"", "vroidhub"},
      {" \t\n\r ", "vroidhub"},
      {"\u3000モデル 1\u3000", "モデル_1"},  // ideographic spaces trimmed, the inner space replaced
      {"Привет-мир_v1.2", "Привет-мир_v1.2"},
      {"한글 모델", "한글_모델"},
      {"a/b\\c:d*e?", "a_b_c_d_e_"},
      {"../../etc", ".._.._etc"},
      {"\U0001F44D\U0001F3FD", "__"},       // an emoji of two scalars: two underscores
      {"x\u200Dy", "x_y"},                  // a joiner is no letter
      {"caf\u00E9 e\u0301", "caf\u00E9_e\u0301"},  // combining marks stay
      {"\xFF" "ok\xC3", "_ok_"},            // broken UTF-8 never reaches a file name
      {repeat("a", 100), repeat("a", 64)},
      {repeat("字", 65), repeat("字", 64)},
      // Cut by user-perceived characters, not scalars: a letter with its combining accent is one,
      // and so is a conjoining Hangul syllable written as two jamo.
      {repeat("e\u0301", 70), repeat("e\u0301", 64)},
      {repeat("\u1100\u1161", 70), repeat("\u1100\u1161", 64)},
  };
  for (const Case& c : cases) {
    const std::string sanitised = vroidhub_file_name::sanitize(c.name);
    EXPECT_EQ(sanitised, c.expected) << c.name;
    EXPECT_LE(vroidhub_file_name::characterCount(sanitised), vroidhub_file_name::kMaxCharacters) << c.name;
  }
}

TEST(VRoidHubFileName, CountsGraphemeClusters) {
  struct Case { std::string text; size_t count; };
  const Case cases[] = {
      {"", 0}, {"abc", 3}, {"e\u0301", 1}, {"\u1100\u1161\u11A8", 1}, {"\U0001F44D\U0001F3FD", 1}, {"\r\n", 1}, {"ab\u0308c", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(vroidhub_file_name::characterCount(c.text), c.count) << c.text;
}

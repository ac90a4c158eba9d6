#include "platform/framesharing/FrameServerName.h"

#include <gtest/gtest.h>

namespace kanvel::platform {
namespace {

TEST(FrameServerName, BecomesOneSafeFileName) {
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {"kanvel", "kanvel"},
      {"", "kanvel"},
      {"Studio A", "Studio_A"},
      {"../../etc/passwd", "_._.._etc_passwd"},
      {".hidden", "_hidden"},
      {"a/b\\c\nd", "a_b_c_d"},
      {"配信 1", "配信_1"},
      {"bad\xff" "byte", "bad_byte"},
      {"cut\xe3\x81", "cut__"},
      {std::string(100, 'x'), std::string(64, 'x')},
      // A character that would cross the limit is left out whole, never cut in half.
      {std::string(63, 'x') + "配", std::string(63, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_server_name::sanitised(c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace kanvel::platform

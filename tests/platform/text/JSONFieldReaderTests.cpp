#include "platform/text/JSONFieldReader.h"

#include <gtest/gtest.h>

namespace {

using kanvel::json_text::JSONFieldReader;

struct Fields {
  bool flag = true;
  float number = 7;
  std::string name = "(none)";
  bool operator==(const Fields&) const = default;
};

TEST(JSONFieldReader, ReadsPresentKeysKeepsAbsentAndNullOnesAndNamesTheFirstWrongType) {
  struct Case {
    const char* json;
    Fields expected;
    std::optional<std::string> wrongTypeKey;
  };
  const Case cases[] = {
      {R"({"flag": false, "number": 2.5, "name": "jaw"})", {false, 2.5f, "jaw"}, std::nullopt},
      {R"({})", {}, std::nullopt},
      {R"({"flag": null, "number": null, "name": null})", {}, std::nullopt},
      {R"({"number": 3})", {true, 3, "(none)"}, std::nullopt},
      {R"({"flag": 1, "number": "2", "name": "jaw"})", {true, 7, "jaw"}, "flag"},
      {R"({"number": true, "name": 4})", {true, 7, "(none)"}, "number"},
  };
  for (const Case& c : cases) {
    const nlohmann::json object = nlohmann::json::parse(c.json);
    JSONFieldReader read(object);
    Fields fields;
    read.read("flag", fields.flag);
    read.read("number", fields.number);
    if (auto name = read.text("name")) fields.name = *name;
    EXPECT_EQ(fields, c.expected) << c.json;
    EXPECT_EQ(read.wrongTypeKey(), c.wrongTypeKey) << c.json;
  }
}

}  // namespace

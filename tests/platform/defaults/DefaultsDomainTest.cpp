#include "platform/defaults/DefaultsDomain.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using kanvel::platform::DefaultsDomain;
using kanvel::testing::TempDir;

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream stream(path);
  std::stringstream buffer;
  buffer << stream.rdbuf();
  return buffer.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

}  // namespace

TEST(DefaultsDomain, ReadsOnlyValuesOfTheAskedType) {
  TempDir dir;
  writeFile(dir / "d.json", R"({"s": "text", "b": true, "i": 3, "f": 2.5, "a": [1], "o": {"k": 1},
                                "blob": {"$data": "AAEC"}})");
  DefaultsDomain domain("d", dir.path());

  EXPECT_EQ(domain.string("s"), "text");
  EXPECT_EQ(domain.string("b"), std::nullopt);
  EXPECT_EQ(domain.boolean("b"), true);
  EXPECT_EQ(domain.boolean("i"), std::nullopt);
  EXPECT_EQ(domain.integer("i"), 3);
  EXPECT_EQ(domain.integer("f"), std::nullopt);
  EXPECT_EQ(domain.real("f"), 2.5);
  EXPECT_EQ(domain.real("i"), 3.0);
  EXPECT_EQ(domain.real("s"), std::nullopt);
  EXPECT_TRUE(domain.array("a").has_value());
  EXPECT_FALSE(domain.array("o").has_value());
  EXPECT_TRUE(domain.dictionary("o").has_value());
  EXPECT_FALSE(domain.dictionary("blob").has_value());
  EXPECT_EQ(domain.data("blob"), (std::vector<uint8_t>{0, 1, 2}));
  EXPECT_EQ(domain.data("o"), std::nullopt);
  EXPECT_EQ(domain.string("missing"), std::nullopt);
}

TEST(DefaultsDomain, ReadingNeverCreatesTheFile) {
  TempDir dir;
  DefaultsDomain domain("fresh", dir.path());
  EXPECT_EQ(domain.string("a"), std::nullopt);
  domain.remove("a");
  EXPECT_FALSE(std::filesystem::exists(dir / "fresh.json"));
}

TEST(DefaultsDomain, WritesKeepIntegersApartFromDoublesAndSurviveAReload) {
  TempDir dir;
  {
    DefaultsDomain domain("w", dir.path());
    domain.setDouble("one", 1.0);
    domain.setInteger("count", 7);
    domain.setData("bytes", {0xff, 0x00});
    domain.setString("name", "640\u00D7480");
  }
  const std::string text = readFile(dir / "w.json");
  EXPECT_NE(text.find("\"one\": 1.0"), std::string::npos) << text;
  EXPECT_NE(text.find("\"count\": 7"), std::string::npos) << text;
  EXPECT_NE(text.find("\"$data\": \"/wA=\""), std::string::npos) << text;

  DefaultsDomain reread("w", dir.path());
  EXPECT_EQ(reread.real("one"), 1.0);
  EXPECT_EQ(reread.integer("one"), std::nullopt);
  EXPECT_EQ(reread.integer("count"), 7);
  EXPECT_EQ(reread.data("bytes"), (std::vector<uint8_t>{0xff, 0x00}));
  EXPECT_EQ(reread.string("name"), "640\u00D7480");
}

TEST(DefaultsDomain, DoublesDoNotFollowTheProcessLocale) {
  if (setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not generated";
  TempDir dir;
  {
    DefaultsDomain domain("l", dir.path());
    domain.setDouble("half", 0.5);
  }
  setlocale(LC_ALL, "C");
  EXPECT_NE(readFile(dir / "l.json").find("0.5"), std::string::npos);
}

TEST(DefaultsDomain, ACorruptFileIsMovedAsideAndKept) {
  struct Case {
    const char* contents;
  };
  for (const Case& c : {Case{"{not json"}, Case{"[1, 2]"}, Case{"\"text\""}}) {
    TempDir dir;
    writeFile(dir / "c.json", c.contents);
    DefaultsDomain domain("c", dir.path());
    EXPECT_EQ(domain.keys().size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "c.json")) << c.contents;

    int asideFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().filename().string().rfind("c.json.corrupt-", 0) == 0) {
        ++asideFiles;
        EXPECT_EQ(readFile(entry.path()), c.contents);
      }
    }
    EXPECT_EQ(asideFiles, 1) << c.contents;

    domain.setBool("fresh", true);
    EXPECT_EQ(DefaultsDomain("c", dir.path()).boolean("fresh"), true);
  }
}

TEST(DefaultsDomain, AFolderInPlaceOfTheFileIsNeverReplaced) {
  TempDir dir;
  std::filesystem::create_directories(dir / "blocked.json" / "inside");
  DefaultsDomain domain("blocked", dir.path());
  domain.setBool("x", true);
  EXPECT_EQ(domain.boolean("x"), true);  // kept in memory for this run
  EXPECT_TRUE(std::filesystem::is_directory(dir / "blocked.json" / "inside"));
  EXPECT_NE(domain.lastError(), kanvel::platform::DefaultsError::none);
}

TEST(DefaultsDomain, SignalsEveryWriteWithItsKey) {
  TempDir dir;
  DefaultsDomain domain("s", dir.path());
  std::vector<std::string> keys;
  domain.signalChanged.connect([&](const std::string& key) { keys.push_back(key); });
  domain.setBool("a", true);
  domain.remove("a");
  domain.remove("a");
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "a"}));
}

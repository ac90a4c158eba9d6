/*
 * Checks that reading a JSON document gives either the parsed value or an error with a kind and a
 * message that starts with the path. Each case writes its file into a temporary folder, reads it
 * and looks at the result, and the file must still be there afterwards.
 */
#include "platform/files/DocumentFile.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using kanvel::files::DocumentError;
using kanvel::files::readDocument;
using kanvel::testing::TempDir;

TEST(DocumentFile, ReadsADocumentOrSaysWhyNot) {
  TempDir dir;
  struct Case {
    const char* name;
    std::optional<std::string> contents;  // none: no file at all
    std::optional<DocumentError> error;
  };
  // The 65 nested arrays are well-formed and balanced, so that row is refused for its depth alone;
  // `{} {}` is refused because text follows the first complete value.
  const Case cases[] = {
      {"good.json", R"({"a":[1,2.5]})", std::nullopt},
      {"missing.json", std::nullopt, DocumentError::missing},
      {"truncated.json", R"({"a":[1,)", DocumentError::undecodable},
      {"two-values.json", "{} {}", DocumentError::undecodable},
      {"deep.json", std::string(65, '[') + std::string(65, ']'), DocumentError::undecodable},
      {"empty.json", "", DocumentError::undecodable},
  };
  for (const Case& c : cases) {
    const fs::path path = dir.path() / c.name;
    // An empty string still creates a file, which sets `undecodable` for empty.json apart from
    // `missing`.
    if (c.contents) std::ofstream(path) << *c.contents;
    const auto read = readDocument(path);
    ASSERT_EQ(read.ok(), !c.error) << c.name;
    if (c.error) {
      EXPECT_EQ(read.error().kind, *c.error) << c.name;
      EXPECT_EQ(read.error().message.rfind(path.string() + ": ", 0), 0u) << read.error().message;
    } else {
      EXPECT_EQ(read.value(), nlohmann::json::parse(*c.contents)) << c.name;
    }
    EXPECT_EQ(fs::exists(path), c.contents.has_value()) << c.name << ": reading never moves a file";
  }
}

// The path exists, so the kind is `unreadable` and not `missing`.
TEST(DocumentFile, AFolderInThePlaceOfTheFileIsUnreadableAndNamesThePath) {
  TempDir dir;
  const fs::path path = dir.path() / "folder.json";
  fs::create_directories(path);
  const auto read = readDocument(path);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().kind, DocumentError::unreadable);
  EXPECT_EQ(read.error().message.rfind(path.string() + ": ", 0), 0u) << read.error().message;
}

/*
 * Fills temporary folders and checks which page file missingAvatarPageFile names, then checks the
 * message avatarPageMissingText makes from a path. The result is the full path of the first gap,
 * or no value for a whole page. The message has to name both file and folder in English and in
 * Japanese.
 */
#include "stage/AvatarPageCheck.h"

#include "settings/L10n.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kanvel;

namespace {

void touch(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

}  // namespace

TEST(AvatarPageCheck, NamesTheFirstMissingFileOfThePage) {
  struct Case {
    std::vector<const char*> present;
    const char* missing;  // nullptr: the page is whole
  };
  // Each row adds one file to the row before, so the table also fixes the search order: an empty
  // folder lacks all three, yet index.html is named.
  const Case cases[] = {
      {{}, "index.html"},
      {{"index.html"}, "webvrm.js"},
      {{"index.html", "webvrm.js"}, "models/sample.vrm"},
      {{"index.html", "webvrm.js", "models/sample.vrm"}, nullptr},
  };
  for (const Case& c : cases) {
    kanvel::testing::TempDir folder;
    for (const char* name : c.present) touch(folder / name);
    const auto missing = missingAvatarPageFile(folder.path());
    if (c.missing == nullptr) {
      EXPECT_FALSE(missing.has_value()) << missing->string();
    } else {
      ASSERT_TRUE(missing.has_value()) << c.missing;
      EXPECT_EQ(*missing, folder.path() / c.missing);
    }
  }
}

TEST(AvatarPageCheck, AFolderInPlaceOfTheScriptCountsAsMissing) {
  kanvel::testing::TempDir folder;
  touch(folder / "index.html");
  // With index.html present the check moves on to webvrm.js, where a test for mere existence would
  // accept this folder.
  std::filesystem::create_directories(folder / "webvrm.js");
  EXPECT_EQ(missingAvatarPageFile(folder.path()), folder.path() / "webvrm.js");
}

TEST(AvatarPageCheck, TheStageTextNamesTheFileAndWhereItWasLookedFor) {
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    const std::string text = avatarPageMissingText("/opt/kanvel/share/kanvel/WebVRM/index.html");
    EXPECT_NE(text.find("index.html"), std::string::npos) << language << ": " << text;
    EXPECT_NE(text.find("/opt/kanvel/share/kanvel/WebVRM"), std::string::npos) << language << ": " << text;
    EXPECT_EQ(text.find("%"), std::string::npos) << language << ": " << text;
  }
  // The override outlasts this test, so it is cleared to keep Japanese out of later ones.
  L10n::setOverrideLocale(std::nullopt);
}

#include "settings/L10n.h"
#include "support/Resources.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>

using namespace kanvel;

// Every text key the settings window's sources name exists in both string tables.
TEST(PreferencesStrings, EveryKeyTheSettingsWindowUsesExistsInBothLanguages) {
  const auto root = kanvel::testing::resourcePath("strings");
  const auto english = L10n::allKeys(root / "en");
  const auto japanese = L10n::allKeys(root / "ja");
  const std::regex literal(R"re("((settings|tab|viz|about|licenses|menu|updates|debug|button|vrm|avatar|protocol|delivery|ifacial|vmc|vts)\.[a-z0-9_.]+)")re");
  std::set<std::string> used;
  for (const auto& entry : std::filesystem::directory_iterator(KANVEL_PREFERENCES_SOURCE_DIR)) {
    if (entry.path().extension() != ".cpp" || entry.path().filename().string().starts_with("ModeWizard")) continue;
    std::ifstream file(entry.path());
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) used.insert((*it)[1]);
  }
  ASSERT_GT(used.size(), 50u);
  for (const std::string& key : used) {
    EXPECT_TRUE(std::binary_search(english.begin(), english.end(), key)) << "en lacks " << key;
    EXPECT_TRUE(std::binary_search(japanese.begin(), japanese.end(), key)) << "ja lacks " << key;
  }
}

// Each language is offered in its own name, whatever the interface's language, so that a user who
// cannot read the current one still finds theirs; the Japanese interface calls the mode by its
// Japanese name everywhere.
TEST(PreferencesStrings, LanguagesAreOfferedInTheirOwnNamesAndJapaneseNamesFaceLinkOneWay) {
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    EXPECT_EQ(L10n::t("settings.language.english"), "English") << language;
    EXPECT_EQ(L10n::t("settings.language.japanese"), "日本語") << language;
  }
  L10n::setOverrideLocale(std::string("ja"));
  const std::string faceLink = L10n::t("use_mode.face_link");
  EXPECT_NE(faceLink, "Face Link");
  const auto root = kanvel::testing::resourcePath("strings") / "ja";
  for (const auto& key : L10n::allKeys(root)) {
    EXPECT_EQ(L10n::lookup(root, key).find("Face Link"), std::string::npos) << key << " says Face Link, not " << faceLink;
  }
  L10n::setOverrideLocale(std::nullopt);
}

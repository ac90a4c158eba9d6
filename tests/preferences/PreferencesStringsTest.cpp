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

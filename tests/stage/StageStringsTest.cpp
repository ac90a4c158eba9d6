#include "settings/L10n.h"

#include "platform/files/AppPaths.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kanvel;

TEST(StageStrings, EveryKeyTheStageLooksUpExistsInBothLanguages) {
  const char* keys[] = {"vrm.drop.invalid", "vrm.install.failed", "avatar.background.unsupported",
                        "avatar.background.install_failed", "vrm.license.untitled", "vrm.license.unknown_author"};
  for (const char* language : {"en", "ja"}) {
    const auto all = L10n::allKeys(files::resourcesDirectory() / "strings" / language);
    for (const char* key : keys) EXPECT_NE(std::find(all.begin(), all.end(), key), all.end()) << language << " " << key;
  }
}

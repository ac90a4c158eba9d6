#include "settings/SettingsStorageNotice.h"

#include "platform/defaults/DefaultsDomain.h"
#include "settings/L10n.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace kanvel;

// A setting the disk refuses keeps the value it had, and the notice says so: it never tells the user
// that a change will be lost at quit, since the change was never made.
TEST(SettingsStorageNotice, AFailedWriteSaysTheSettingKeepsItsPreviousValue) {
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    kanvel::testing::TempDir folder;
    platform::DefaultsDomain domain("notice", folder.path());
    ASSERT_TRUE(domain.setString("app.useMode", "faceLink").ok());
    SettingsStorageNotice notice(domain);
    // A folder where the file should be: every atomic replace of it fails.
    std::filesystem::remove(domain.filePath());
    std::filesystem::create_directories(domain.filePath() / "blocked");

    EXPECT_FALSE(domain.setString("app.useMode", "avatarStudio").ok());
    EXPECT_EQ(domain.string("app.useMode").value_or(""), "faceLink") << language;
    const std::string text = notice.message.get();
    EXPECT_EQ(text, L10n::t("settings.storage.not_saved", domain.lastErrorMessage())) << language;
    EXPECT_NE(text.find(domain.lastErrorMessage()), std::string::npos) << "the reason is named: " << text;
  }
  L10n::setOverrideLocale(std::string("en"));
  EXPECT_EQ(L10n::t("settings.storage.not_saved", "x").find("lost"), std::string::npos);
  L10n::setOverrideLocale(std::nullopt);
}

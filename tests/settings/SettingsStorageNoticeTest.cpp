#include "settings/SettingsStorageNotice.h"

#include "platform/defaults/DefaultsDomain.h"
#include "settings/L10n.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

// What the banner says of a settings path it cannot read names the real reason: a link to
// /dev/zero is a link to a device, not "Is a directory".
TEST(SettingsStorageNotice, AnUnreadableSettingsPathIsToldWithTheRealReason) {
  L10n::setOverrideLocale(std::string("en"));
  kanvel::testing::TempDir folder;
  std::filesystem::create_symlink("/dev/zero", folder / "zero.json");
  platform::DefaultsDomain domain("zero", folder.path());
  SettingsStorageNotice notice(domain);
  const std::string text = notice.message.get();
  EXPECT_NE(text.find("/dev/zero"), std::string::npos) << text;
  EXPECT_NE(text.find("character device"), std::string::npos) << text;
  EXPECT_EQ(text.find("Is a directory"), std::string::npos) << text;
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "zero.json")) << "left as it was";
  L10n::setOverrideLocale(std::nullopt);
}

// A file mended at load is told with the place its copy as read went; a second paragraph told by the
// store comes after it, and one dismissal clears both.
TEST(SettingsStorageNotice, AMendedFileIsToldWithItsCopyAndLaterParagraphsFollow) {
  L10n::setOverrideLocale(std::string("en"));
  kanvel::testing::TempDir folder;
  std::ofstream(folder / "nul.json") << std::string("{\"a\": 1}") + std::string(8, '\0');
  platform::DefaultsDomain domain("nul", folder.path());
  SettingsStorageNotice notice(domain);
  const std::string first = notice.message.get();
  EXPECT_NE(first.find("8 NUL bytes"), std::string::npos) << first;
  EXPECT_NE(first.find((folder / "nul.json").string() + ".replaced-"), std::string::npos) << first;
  notice.tell("second");
  EXPECT_EQ(notice.message.get(), first + "\n\nsecond");
  notice.dismiss();
  EXPECT_TRUE(notice.message.get().empty());
  L10n::setOverrideLocale(std::nullopt);
}

// Keys left out for their size are named, a long list only by its first few and how many more, in
// both languages; NUL bytes dropped at the same time are told as well.
TEST(SettingsStorageNotice, KeysLeftOutForTheirSizeAreNamed) {
  const std::string deep = std::string(70, '[') + std::string(70, ']');
  struct Case {
    const char* what;
    std::string contents;
    std::vector<std::string> named;
    std::vector<std::string> unnamed;
  };
  std::string sevenDeep = "{\"keep\": 1";
  for (int i = 1; i <= 7; ++i) sevenDeep += ", \"deep.key" + std::to_string(i) + "\": " + deep;
  const Case cases[] = {
      {"one key", "{\"keep\": 1, \"x.deep\": " + deep + "}", {"x.deep"}, {"\"keep\"", "NUL"}},
      {"seven keys", sevenDeep + "}", {"deep.key1", "deep.key5", "(+2)"}, {"deep.key6", "deep.key7"}},
      {"a key and NUL bytes", "{\"x.deep\": " + deep + "}" + std::string(3, '\0'), {"x.deep", "3 NUL bytes"}, {}},
  };
  for (const Case& c : cases) {
    for (const char* language : {"en", "ja"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + language);
      L10n::setOverrideLocale(std::string(language));
      kanvel::testing::TempDir folder;
      std::ofstream(folder / "big.json") << c.contents;
      platform::DefaultsDomain domain("big", folder.path());
      SettingsStorageNotice notice(domain);
      const std::string text = notice.message.get();
      for (const std::string& part : c.named) EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
      for (const std::string& part : c.unnamed) EXPECT_EQ(text.find(part), std::string::npos) << part << " in " << text;
      EXPECT_NE(text.find((folder / "big.json").string() + ".replaced-"), std::string::npos) << text;
    }
  }
  L10n::setOverrideLocale(std::nullopt);
}

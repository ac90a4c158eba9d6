/*
 * Exercises text lookup, language choice and formatting in L10n, first on small tables written to
 * temporary folders and then on the real string tables. The fixture tests steer the lookup through
 * process-wide state: an environment variable for the resource folder, and either the override
 * locale or LANGUAGE for the language. The later tests compare the English and Japanese key lists
 * with each other, with the keys held in enumeration tables and with the literal keys found by
 * scanning the source folders.
 */
#include "settings/AppEnumerations.h"
#include "settings/L10n.h"
#include "settings/TrackingOutputProtocol.h"
#include "support/Resources.h"
#include "support/TempDir.h"

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <set>
#include <regex>
#include <map>
#include <filesystem>
#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace kanvel;
using kanvel::testing::TempDir;

namespace {

// Points the resources at a small fixture of string tables for the length of a test.
class ResourcesFixture {
 public:
  // Without Japanese there is no ja folder at all. With it, the ja table holds only greeting, so
  // the other keys have to come from English.
  explicit ResourcesFixture(bool withJapanese) {
    std::filesystem::create_directories(dir / "strings" / "en");
    // The temporary stream closes at the end of the statement, so the table is fully written
    // before anything reads it.
    std::ofstream(dir / "strings" / "en" / "a.json") << R"({"greeting": "Hello", "only.en": "English only", "pct": "100% sure"})";
    if (withJapanese) {
      std::filesystem::create_directories(dir / "strings" / "ja");
      std::ofstream(dir / "strings" / "ja" / "a.json") << R"({"greeting": "こんにちは"})";
    }
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // after the setenv below.
    if (const char* previous = std::getenv("KANVEL_RESOURCES_DIR")) previous_ = previous;
    setenv("KANVEL_RESOURCES_DIR", dir.path().c_str(), 1);
  }
  ~ResourcesFixture() {
    if (previous_) {
      setenv("KANVEL_RESOURCES_DIR", previous_->c_str(), 1);
    } else {
      unsetenv("KANVEL_RESOURCES_DIR");
    }
    // Tests that set an override through this fixture do not reset it themselves; without this
    // line it would carry over into the next test.
    L10n::setOverrideLocale(std::nullopt);
  }
  // Members are destroyed after the destructor body, so the environment variable is put back
  // before this folder object goes.
  TempDir dir;

 private:
  // Empty means the variable was not set at the start, so the destructor removes it instead of
  // leaving an empty value.
  std::optional<std::string> previous_;
};

}  // namespace

TEST(L10n, BundleChoiceFallsBackToEnglish) {
  {
    // Each fixture has its own block, so the first restores the environment before the second
    // saves it.
    ResourcesFixture resources(false);
    L10n::setOverrideLocale("ja");
    EXPECT_EQ(L10n::localizationBundle(), resources.dir / "strings" / "en");
    EXPECT_EQ(L10n::t("greeting"), "Hello");
  }
  {
    ResourcesFixture resources(true);
    L10n::setOverrideLocale("ja_JP");
    EXPECT_EQ(L10n::localizationBundle(), resources.dir / "strings" / "ja");
    EXPECT_EQ(L10n::t("greeting"), "こんにちは");
    EXPECT_EQ(L10n::t("only.en"), "English only");  // missing from the translation
    EXPECT_EQ(L10n::t("no.such.key"), "no.such.key");
  }
}

TEST(L10n, WithoutOverrideTheEnvironmentChooses) {
  ResourcesFixture resources(true);
  // LANGUAGE is a colon-separated list in order of preference, and ja_JP finds the ja folder. The
  // next value, fr, has no table and ends in English, which also shows that the language is not
  // fixed by the first lookup.
  setenv("LANGUAGE", "ja_JP:en", 1);
  EXPECT_EQ(L10n::t("greeting"), "こんにちは");
  setenv("LANGUAGE", "fr", 1);
  EXPECT_EQ(L10n::t("greeting"), "Hello");
  unsetenv("LANGUAGE");
}

TEST(L10n, TextWithoutArgumentsIsNotFormatted) {
  ResourcesFixture resources(false);
  // In a printf pattern "% s" would be a conversion with a space flag, so formatting this text
  // would damage it.
  EXPECT_EQ(L10n::t("pct"), "100% sure");
}

TEST(L10n, FormatsAppleSpecifiersIndependentOfTheProcessLocale) {
  // German writes a decimal comma, so "0.50" shows that the process locale has no effect. If the
  // locale is missing, setlocale changes nothing; the cases still run and the test then reports
  // itself as skipped.
  const bool german = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  struct Case {
    const char* pattern;
    std::vector<L10n::Argument> arguments;
    const char* expected;
  };
  // 12.25 is exact in binary, so one decimal is a tie that rounds to the even digit, 12.2.
  // "%05.1f" pads 2.5 with zeros to five characters, 002.5. A specifier without an argument prints
  // nothing, and a lone percent sign at the end stays.
  const Case cases[] = {
      {"%.2f", {0.5}, "0.50"},
      {"%f", {0.5}, "0.500000"},
      {"%.1f%%", {12.25}, "12.2%"},
      {"%@ · %d", {std::string("Cam"), int64_t{3}}, "Cam · 3"},
      {"%lld frames", {int64_t{1234567890123}}, "1234567890123 frames"},
      {"%2$@ %1$@", {std::string("a"), std::string("b")}, "b a"},
      {"%1$d/%1$d", {int64_t{7}}, "7/7"},
      {"%@", {0.5}, "0.5"},
      {"%05.1f|%-4d|%3d", {2.5, int64_t{7}, int64_t{-2}}, "002.5|7   | -2"},
      {"%d and %d", {int64_t{1}}, "1 and "},
      {"50%", {int64_t{1}}, "50%"},
  };
  for (const Case& c : cases) EXPECT_EQ(L10n::format(c.pattern, c.arguments), c.expected) << c.pattern;
  // The locale is reset before the skip, because GTEST_SKIP returns from the test.
  setlocale(LC_ALL, "C");
  if (!german) GTEST_SKIP() << "de_DE.UTF-8 is not generated; formatted in the C locale only";
}

TEST(L10n, UpperCaseSpecifiersIgnoreATurkishLocale) {
  // Under tr_TR the C library leaves 'i' alone when asked for upper case ("iNF").
  if (!setlocale(LC_ALL, "tr_TR.UTF-8")) GTEST_SKIP() << "tr_TR.UTF-8 is not generated (scripts/setup makes it)";
  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(L10n::format("%E", {infinity}), "INF");
  EXPECT_EQ(L10n::format("%X", {int64_t{0xbeef}}), "BEEF");
  setlocale(LC_ALL, "C");
}

TEST(L10n, EveryKeyExistsInBothLanguages) {
  const auto root = kanvel::testing::resourcePath("strings");
  const auto english = L10n::allKeys(root / "en");
  const auto japanese = L10n::allKeys(root / "ja");
  EXPECT_EQ(english, japanese);
  // Two empty lists would pass the comparison above, so this catches a folder from which no keys
  // were read.
  ASSERT_FALSE(english.empty());

  std::vector<std::string_view> enumerationKeys;
  auto collect = [&](const auto& table) {
    for (const auto& c : table) {
      // A case may have no title or summary; its empty key is left out of the check.
      if (!c.titleKey.empty()) enumerationKeys.push_back(c.titleKey);
      if (!c.summaryKey.empty()) enumerationKeys.push_back(c.summaryKey);
    }
  };
  collect(RawEnumTable<AppUseMode>::cases);
  collect(RawEnumTable<AppLanguage>::cases);
  collect(RawEnumTable<CameraDeviceKind>::cases);
  collect(RawEnumTable<AvatarVideoDestination>::cases);
  collect(RawEnumTable<AvatarBackgroundMode>::cases);
  collect(RawEnumTable<TrackingOutputProtocol>::cases);
  collect(RawEnumTable<IFacialMocapDataVersion>::cases);
  for (auto key : enumerationKeys) {
    // binary_search relies on allKeys returning its keys sorted.
    EXPECT_TRUE(std::binary_search(english.begin(), english.end(), std::string(key))) << key;
  }
}

// Every key a source looks up by name, in both languages: a literal handed to L10n::t anywhere in
// the sources, whatever its screen (the tables of keys in code are checked beside their screens).
TEST(L10n, EveryKeyTheSourcesLookUpExistsInBothLanguages) {
  const auto root = kanvel::testing::resourcePath("strings");
  const auto english = L10n::allKeys(root / "en");
  const auto japanese = L10n::allKeys(root / "ja");
  // A whole literal key; a literal that starts a composed key ("emotion.term." + name) is its
  // screen's to check.
  const std::regex lookup(R"re(L10n::t\(\s*"([^"]+)"\s*[,)])re");
  std::map<std::string, std::string> used;  // key → the first file that looks it up
  for (const char* folder : {"src", "platform", "packages", "camera-extension"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(KANVEL_SOURCE_ROOT) / folder)) {
      const auto extension = entry.path().extension();
      if (extension != ".cpp" && extension != ".h") continue;
      std::ifstream file(entry.path());
      // The whole file is searched as one string, and \s also matches line breaks, so a call split
      // over lines is found too.
      const std::string text((std::istreambuf_iterator<char>(file)), {});
      for (std::sregex_iterator it(text.begin(), text.end(), lookup), end; it != end; ++it) {
        used.try_emplace((*it)[1], entry.path().filename());
      }
    }
  }
  // Guards against a scan that finds few or no calls, since the loop below would then pass without
  // checking much.
  ASSERT_GT(used.size(), 300u);
  for (const auto& [key, file] : used) {
    EXPECT_TRUE(std::binary_search(english.begin(), english.end(), key)) << "en lacks " << key << " (" << file << ")";
    EXPECT_TRUE(std::binary_search(japanese.begin(), japanese.end(), key)) << "ja lacks " << key << " (" << file << ")";
  }
}

// A key in two tables shows whichever file sorts last, so the text would follow file names.
TEST(L10n, NoKeyIsDefinedInTwoTables) {
  const auto root = kanvel::testing::resourcePath("strings");
  for (const char* language : {"en", "ja"}) {
    for (const auto& duplicate : L10n::duplicateKeys(root / language)) {
      std::string tables;
      for (const auto& table : duplicate.tables) tables += " " + table;
      // ADD_FAILURE does not stop the test, so one run reports every duplicate in both languages.
      ADD_FAILURE() << language << ": " << duplicate.key << " is defined in" << tables;
    }
  }
}

TEST(L10n, ADuplicateKeyIsFoundWithItsTablesAndTheLastTextWins) {
  TempDir dir;
  std::ofstream(dir / "a.json") << R"({"shared": "first", "only.a": "a"})";
  std::ofstream(dir / "b.json") << R"({"shared": "second", "only.b": "b"})";
  std::ofstream(dir / "c.json") << R"({"shared": "third", "number": 3})";
  // Only shared is reported, with its tables in file name order; keys found in one table are left
  // out.
  EXPECT_EQ(L10n::duplicateKeys(dir.path()),
            (std::vector<L10n::DuplicateKey>{{"shared", {"a.json", "b.json", "c.json"}}}));
  EXPECT_EQ(L10n::lookup(dir.path(), "shared"), "third");
}

TEST(L10n, ATableNestedTooDeepIsSkippedWhileTheOthersLoad) {
  TempDir dir;
  std::ofstream(dir / "a.json") << R"({"greeting": "Hello"})";
  // The key other sits in the same file and is also missing from the result: the table is dropped
  // as a whole, not just its deep value.
  std::ofstream(dir / "b.json") << R"({"other": "x", "deep": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(L10n::allKeys(dir.path()), (std::vector<std::string>{"greeting"}));
}

/*
 * Parses the English and Japanese updates.json tables and holds both to one key list, so that a
 * missing key, an empty text or an unlisted entry fails the test.
 */
#include "support/Resources.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

// Every key the update controller, its framework, the gate, the dump and the notices look up, in
// both string tables.
TEST(UpdatesStrings, EveryKeyExistsInEnglishAndJapanese) {
  const std::vector<std::string> keys = {
      "updates.framework.invalid_feed", "updates.framework.feed_unavailable", "updates.framework.feed_undecodable",
      "updates.framework.up_to_date", "updates.framework.up_to_date_title", "updates.framework.found_title",
      "updates.framework.found_body", "updates.framework.skip", "updates.framework.later", "updates.framework.install",
      "updates.framework.error_title", "updates.framework.release_page_failed", "updates.forced.title",
      "updates.forced.body_min_build", "updates.forced.body_critical", "updates.forced.check_again",
      "updates.forced.banner", "button.close", "licenses.title", "about.open_licenses", "debug.dump.error.folder",
      "debug.dump.error.not_finite", "debug.dump.error.write"};
  const std::filesystem::path root = kanvel::testing::resourcePath("strings");
  for (const char* language : {"en", "ja"}) {
    std::ifstream file(root / language / "updates.json");
    // A file that is absent or malformed makes parse throw, which fails the test here, before any
    // key is looked up.
    const nlohmann::json table = nlohmann::json::parse(file);
    for (const auto& key : keys) {
      // Must stop the test on failure: the table is const, and reading an absent key from a const
      // JSON object is undefined.
      ASSERT_TRUE(table.contains(key)) << language << " " << key;
      EXPECT_FALSE(table[key].get<std::string>().empty());
    }
    // Equal sizes rule out extra entries only while the list above repeats no key.
    EXPECT_EQ(table.size(), keys.size()) << language;
  }
}

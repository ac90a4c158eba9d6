/*
 * Checks that the English and Japanese string tables hold the same fixed set of mapping keys with
 * non-empty texts, and that a write error puts its detail into the English sentence.
 */
#include "outputs/vts/VTSMappingProfileStore.h"
#include "settings/L10n.h"
#include "support/Resources.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kanvel {
namespace {

// Every key the mapping half of the VTube Studio client looks up, present in both string tables.
TEST(VTSMappingStringsTest, EveryKeyExistsInEnglishAndJapanese) {
  const std::vector<std::string> keys = {
      "vts.mapping.no_profile",          "vts.mapping.need_connection",   "vts.mapping.no_model",
      "vts.mapping.error.encode_failed", "vts.mapping.error.write_failed", "vts.mapping.error.read_failed",
      "vts.mapping.error.invalid_file"};
  const std::filesystem::path root = kanvel::testing::resourcePath("strings");
  for (const char* language : {"en", "ja"}) {
    std::ifstream file(root / language / "vts-mapping.json");
    nlohmann::json table = nlohmann::json::parse(file);
    for (const auto& key : keys) {
      ASSERT_TRUE(table.contains(key)) << language << " " << key;
      EXPECT_FALSE(table[key].get<std::string>().empty());
    }
    // With all the keys found above, equal sizes mean that a table has no further keys. A new
    // string therefore has to be added to the list and to both tables.
    EXPECT_EQ(table.size(), keys.size()) << language;
  }
  L10n::setOverrideLocale("en");
  vts::MappingFileError error{vts::MappingFileError::Kind::write, "/x/m.json: Permission denied"};
  EXPECT_EQ(error.localizedDescription(), "The mapping file could not be saved (/x/m.json: Permission denied).");
  // The override is set through a static call and outlives this test, so it is cleared for the
  // tests that run after it.
  L10n::setOverrideLocale(std::nullopt);
}

}  // namespace
}  // namespace kanvel

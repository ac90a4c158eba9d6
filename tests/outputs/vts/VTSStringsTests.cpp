/*
 * Holds the English and Japanese string tables to the list of keys the VTube Studio client uses,
 * in both directions: a key missing from a table fails, and so does one the list lacks. It reads
 * the JSON files directly for that, then asks L10n for a few texts to see that arguments land in
 * their places. The language override is shared state, so the test ends by taking it back.
 */
#include "settings/L10n.h"
#include "support/Resources.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kanvel {
namespace {

// Every key the VTube Studio client looks up, present in both string tables.
TEST(VTSStringsTest, EveryKeyExistsInEnglishAndJapanese) {
  const std::vector<std::string> keys = {"vts.error.not_connected",     "vts.error.encode",
                                         "vts.error.timeout",           "vts.error.invalid_host_port",
                                         "vts.error.connect_failed",    "vts.error.auth_failed",
                                         "vts.error.connection_closed", "vts.status.injections_refused",
                                         "vts.status.token_not_stored", "vts.token.reason.no_secret_service",
                                         "vts.token.reason.locked",      "vts.token.reason.unlock_dismissed",
                                         "vts.token.reason.refused",    "vts.status.reconnect_in",
                                         "vts.error.unreadable_answer", "vts.frame.binary_not_text",
                                         "vts.frame.not_json",          "vts.frame.cut_short",
                                         "vts.frame.nested_too_deep",   "vts.frame.not_an_object",
                                         "vts.error.token_reply_type",  "vts.error.token_reply_data",
                                         "vts.error.token_reply_token", "vts.chip.retrying",
                                         "vts.button.stop_retrying",    "vts.button.stop_retrying_short",
                                         "vts.help.stop_retrying"};
  const std::filesystem::path root = kanvel::testing::resourcePath("strings");
  for (const char* language : {"en", "ja"}) {
    std::ifstream file(root / language / "vts.json");
    nlohmann::json table = nlohmann::json::parse(file);
    for (const auto& key : keys) {
      // Has to stop the test here: on a missing key table[key] would insert a null, and reading
      // that as a string throws.
      ASSERT_TRUE(table.contains(key)) << language << " " << key;
      EXPECT_FALSE(table[key].get<std::string>().empty());
    }
    // With the listed keys all present, an equal count means the table holds no further ones.
    EXPECT_EQ(table.size(), keys.size()) << language;
  }
  L10n::setOverrideLocale("en");
  // The port goes in as an integer and must come out as 8001, without a thousands separator.
  EXPECT_EQ(L10n::t("vts.error.connect_failed", "127.0.0.1", int64_t{8001}),
            "Could not connect to VTube Studio at 127.0.0.1:8001. Is VTube Studio running with the plugin API "
            "switched on?");
  EXPECT_EQ(L10n::t("vts.status.reconnect_in", int64_t{15}), "Trying again in 15 s.");
  L10n::setOverrideLocale("ja");
  EXPECT_EQ(L10n::t("vts.status.reconnect_in", int64_t{15}), "15 秒後にもう一度接続します。");
  L10n::setOverrideLocale(std::nullopt);
}

}  // namespace
}  // namespace kanvel

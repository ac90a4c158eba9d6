#include "settings/L10n.h"
#include "support/Resources.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace kanvel;

// Every key the session's errors, the list kinds and the picker look up, in both string tables.
TEST(VRoidHubStrings, EveryKeyExistsInEnglishAndJapanese) {
  const std::vector<std::string> keys = {
      "vroidhub.title", "vroidhub.reload", "vroidhub.logout", "vroidhub.close", "vroidhub.not_configured",
      "vroidhub.login.prompt", "vroidhub.login", "vroidhub.waiting_browser", "vroidhub.cancel_wait", "vroidhub.empty",
      "vroidhub.load_more", "vroidhub.use_model.help", "vroidhub.not_downloadable", "vroidhub.not_downloadable.badge",
      "vroidhub.downloading", "vroidhub.tab.mine", "vroidhub.tab.hearts", "vroidhub.rate_limited", "vroidhub.request_failed",
      "vroidhub.login.failed", "vroidhub.login.cancelled", "vroidhub.download.failed", "vroidhub.not_configured.help",
      "vroidhub.error.unauthorized", "vroidhub.error.forbidden", "vroidhub.error.not_found", "vroidhub.error.server",
      "vroidhub.error.refused", "vroidhub.error.network", "vroidhub.error.unreadable", "vroidhub.error.login_ended",
      "vroidhub.error.detail", "vroidhub.logout.revoke_failed"};
  const std::filesystem::path root = kanvel::testing::resourcePath("strings");
  for (const char* language : {"en", "ja"}) {
    const std::vector<std::string> present = L10n::allKeys(root / language);
    for (const std::string& key : keys) {
      EXPECT_NE(std::find(present.begin(), present.end(), key), present.end()) << language << " " << key;
    }
  }
  // The model name goes into the tooltip in both languages.
  for (const char* language : {"en", "ja"}) {
    EXPECT_NE(L10n::lookup(root / language, "vroidhub.use_model.help").find("%@"), std::string::npos) << language;
  }
  // The service's words go into the detail line, the status into the server message.
  for (const char* language : {"en", "ja"}) {
    EXPECT_NE(L10n::lookup(root / language, "vroidhub.error.detail").find("%@"), std::string::npos) << language;
    EXPECT_NE(L10n::lookup(root / language, "vroidhub.error.server").find("%d"), std::string::npos) << language;
  }
  // Without the registration the picker sends the reader to the page that says what it needs, by its path.
  for (const char* language : {"en", "ja"}) {
    EXPECT_NE(L10n::lookup(root / language, "vroidhub.not_configured.help").find("%@"), std::string::npos) << language;
  }
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(KANVEL_SOURCE_DIR) / "docs/vroidhub.md"));
}

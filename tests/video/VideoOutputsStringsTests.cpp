// Every text key the video outputs look up exists in both string tables, and the tables agree.
#include "settings/L10n.h"

#include "platform/files/AppPaths.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

namespace kanvel {
namespace {

std::set<std::string> keysOf(const std::string& language) {
  std::ifstream stream(files::resourcesDirectory() / "strings" / language / "video-outputs.json");
  const auto table = nlohmann::json::parse(stream);
  std::set<std::string> keys;
  for (const auto& [key, value] : table.items()) {
    EXPECT_TRUE(value.is_string() && !value.get<std::string>().empty()) << language << " " << key;
    keys.insert(key);
  }
  return keys;
}

TEST(VideoOutputsStrings, BothLanguagesHoldEveryKeyTheOutputsUse) {
  const std::set<std::string> used = {"settings.ndi.sdk_missing", "settings.ndi.start_failed", "settings.syphon.unavailable",
                                      "settings.syphon.no_runtime_folder", "settings.syphon.no_runtime_folder_detail",
                                      "settings.syphon.no_transport", "settings.syphon.no_transport_detail",
                                      "settings.syphon.name_in_use", "settings.syphon.start_failed",
                                      "settings.vcam.needs_reboot", "settings.vcam.must_be_in_applications",
                                      "settings.vcam.restart_title", "settings.vcam.restart_body",
                                      "settings.vcam.restart_manual_body", "settings.vcam.restart_mac",
                                      "settings.vcam.open_settings", "settings.vcam.restart_later",
                                      "settings.vcam.service_unreachable",
                                      "settings.ndi.cannot_start.not_installed", "settings.ndi.cannot_start.not_owned_fmt",
                                      "settings.ndi.cannot_start.writable_fmt", "settings.ndi.cannot_start.not_file_fmt",
                                      "settings.ndi.cannot_start.unusable_fmt", "settings.ndi.cannot_start.no_sender_fmt",
                                      "settings.ndi.searched_fmt", "settings.ndi.install_hint"};
  const auto en = keysOf("en");
  EXPECT_EQ(en, keysOf("ja"));
  for (const auto& key : used) EXPECT_TRUE(en.contains(key)) << key;
}

TEST(VideoOutputsStrings, TheNameInUseTextShowsTheName) {
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    EXPECT_NE(L10n::t("settings.syphon.name_in_use", "Booth").find("Booth"), std::string::npos) << language;
  }
  L10n::setOverrideLocale(std::nullopt);
}

}  // namespace
}  // namespace kanvel

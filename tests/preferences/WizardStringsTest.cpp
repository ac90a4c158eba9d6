/*
 * Guards the wizard against missing or empty text in either language. For English and then
 * Japanese it merges the JSON files of the language's folder into one table and looks up a fixed
 * list of keys in it. A key may therefore move between files of a language without a change here.
 */
#include "support/Resources.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

// Every key the wizard looks up, in both string tables (from any file of the table).
TEST(WizardStrings, EveryKeyExistsInEnglishAndJapanese) {
  // The list is kept by hand: a key newly used by the wizard is not checked until it is added
  // here.
  const std::vector<std::string> keys = {
      "wizard.title", "onboarding.disclaimer.title", "onboarding.disclaimer.body", "onboarding.disclaimer.accept",
      "onboarding.disclaimer.continue", "onboarding.crash_reports.title", "onboarding.crash_reports.body",
      "onboarding.crash_reports.accept", "onboarding.crash_reports.footnote_fmt", "onboarding.crash_reports.continue",
      "onboarding.setup.title", "onboarding.setup.intro", "onboarding.setup.applications_title",
      "onboarding.setup.applications_ok", "onboarding.setup.applications_need", "onboarding.setup.camera_title",
      "onboarding.setup.camera_ok", "onboarding.setup.camera_need", "onboarding.setup.camera_denied",
      "onboarding.setup.camera_button", "onboarding.setup.extension_title", "onboarding.setup.extension_body",
      "use_mode.wizard.choose_title", "use_mode.wizard.choose_body", "use_mode.wizard.configure_title",
      "use_mode.wizard.done_title", "use_mode.wizard.continue", "use_mode.wizard.finish", "use_mode.wizard.back",
      "use_mode.wizard.face_link_config", "use_mode.wizard.avatar_config", "use_mode.wizard.avatar_none_hint",
      "use_mode.wizard.avatar_vcam_hint", "use_mode.wizard.avatar_ndi_hint", "use_mode.wizard.avatar_syphon_hint",
      "use_mode.wizard.done_body", "use_mode.wizard.ndi_ready", "use_mode.wizard.syphon_ready", "use_mode.wizard.syphon_unavailable",
      "use_mode.wizard.ndi_unavailable",
      "avatar.destination.cannot_start_fmt",
      "use_mode.warn.avatar_to_face_link", "use_mode.warn.face_link_to_avatar", "use_mode.face_link",
      "use_mode.avatar_studio", "use_mode.face_link.summary", "use_mode.avatar_studio.summary",
      "avatar.destination.picker", "avatar.destination.none", "avatar.destination.virtual_camera",
      "avatar.destination.ndi", "avatar.destination.syphon", "avatar.destination.none.summary",
      "avatar.destination.virtual_camera.summary", "avatar.destination.ndi.summary",
      "avatar.destination.syphon.summary", "protocol.vts", "protocol.ifacial", "protocol.vmc",
      "banner.vcam.not_installed", "banner.vcam.awaiting_approval", "banner.vcam.needs_reboot",
      "settings.vcam.install", "settings.vcam.open_settings", "settings.vcam.restart_mac",
      "settings.vcam.must_be_in_applications", "settings.ndi.sdk_missing", "settings.syphon.unavailable",
      "button.cancel", "settings.output.protocol", "settings.advanced.vrm_model",
      "use_mode.wizard.vcam_setting_up", "use_mode.wizard.vcam_ready", "use_mode.wizard.vcam_ready_loopback",
      "use_mode.wizard.vcam_checking", "use_mode.wizard.vcam_by_hand", "use_mode.wizard.done_title_checking",
      "use_mode.wizard.done_title_attention", "use_mode.wizard.done_title_blocked", "settings.vcam.pipewire_clients"};
  const std::filesystem::path root = kanvel::testing::resourcePath("strings");
  for (const char* language : {"en", "ja"}) {
    // A fresh table for each language, so that an English text cannot hide a missing Japanese one.
    std::map<std::string, std::string> table;
    // The order of the files is unspecified. If two of them hold the same key, the one read last
    // wins.
    for (const auto& entry : std::filesystem::directory_iterator(root / language)) {
      if (entry.path().extension() != ".json") continue;
      std::ifstream file(entry.path());
      // Malformed JSON throws here, which fails the test instead of passing over the file.
      const nlohmann::json parsed = nlohmann::json::parse(file);
      for (const auto& [key, value] : parsed.items()) {
        // Top-level strings alone are taken. A key whose value is an object or a number is left
        // out and is then reported as missing below.
        if (value.is_string()) table[key] = value.get<std::string>();
      }
    }
    for (const auto& key : keys) {
      // This has to come before table[key], which would insert an empty entry for an unknown key.
      // Being an ASSERT it also ends the whole test at the first missing key, so a gap in English
      // leaves Japanese unchecked in that run.
      ASSERT_TRUE(table.count(key)) << language << " " << key;
      // An empty text is reported with its language and key, and the loop goes on to the next key.
      EXPECT_FALSE(table[key].empty()) << language << " " << key;
    }
    // The done body takes the mode's name as its one text argument.
    EXPECT_NE(table["use_mode.wizard.done_body"].find("%@"), std::string::npos) << language;
  }
}

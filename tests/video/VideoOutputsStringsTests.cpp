// Every text key the video outputs look up exists in both string tables, and the tables agree.
#include "platform/cmio/CameraDevice.h"
#include "video/CameraServiceText.h"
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
                                      "settings.vcam.service_unreachable", "settings.vcam.service_unreachable_here",
                                      "settings.vcam.service_did.silent", "settings.vcam.service_did.other_protocol",
                                      "settings.vcam.service_did.frames_only", "settings.vcam.service_did.hung_up",
                                      "settings.vcam.service_did.refused", "settings.vcam.service_misbehaves_fmt",
                                      "settings.vcam.service_misbehaves_here_fmt",
                                      "settings.ndi.cannot_start.not_installed", "settings.ndi.cannot_start.not_owned_fmt",
                                      "settings.ndi.cannot_start.writable_fmt", "settings.ndi.cannot_start.not_file_fmt",
                                      "settings.ndi.cannot_start.unusable_fmt", "settings.ndi.cannot_start.no_sender_fmt",
                                      "settings.ndi.searched_fmt", "settings.ndi.install_hint"};
  const auto en = keysOf("en");
  EXPECT_EQ(en, keysOf("ja"));
  for (const auto& key : used) EXPECT_TRUE(en.contains(key)) << key;
}

// Every word of what a program holding the camera service's socket did names the socket, and the
// sentence around it keeps it, in both languages.
TEST(VideoOutputsStrings, WhatTheServiceDidNamesItsSocket) {
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    for (ServiceReply reply : {ServiceReply::silent, ServiceReply::foreign, ServiceReply::otherMessages,
                               ServiceReply::framesOnly, ServiceReply::hungUp, ServiceReply::refused}) {
      const CameraServiceAnswer answer{reply, std::nullopt, ""};
      for (bool inSettings : {false, true}) {
        const std::string text = camera_service_text::unreachable(answer, inSettings);
        EXPECT_NE(text.find(cmio::deviceSocketPath().string()), std::string::npos) << language << " " << text;
        EXPECT_EQ(text.find("%@"), std::string::npos) << text;
      }
    }
    EXPECT_EQ(camera_service_text::unreachable(CameraServiceAnswer{}, false), L10n::t("settings.vcam.service_unreachable"));
    EXPECT_EQ(camera_service_text::whatItDid(CameraServiceAnswer{ServiceReply::described, std::nullopt, ""}), "");
  }
  L10n::setOverrideLocale(std::nullopt);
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

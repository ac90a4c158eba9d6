/*
 * Looks up a fixed list of string keys in the English and the Japanese table and reports each one
 * that is absent. The keys sit in one vector, L10n::allKeys reads what a language's folder holds,
 * and a linear search compares the two. The check goes one way: a key that a table holds but the
 * list lacks passes unnoticed, so a key newly used by the window has to be added here by hand to
 * be covered.
 */
#include "settings/L10n.h"
#include "support/Resources.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace kanvel;

// Every key the status bar, the tracking summary, the banners and the menus' picker titles look up,
// in both string tables.
TEST(MainWindowStrings, EveryKeyExistsInEnglishAndJapanese) {
  const std::vector<std::string> keys = {
      "use_mode.face_link", "use_mode.avatar_studio", "use_mode.change", "settings.camera.open_help",
      "settings.avatar_output.open_help", "settings.output.open_help", "settings.camera.selection_manual",
      "settings.camera.selection_automatic", "avatar.destination.none", "avatar.destination.virtual_camera",
      "avatar.destination.ndi", "avatar.destination.syphon", "help.vts.connect", "button.vts.connect",
      "button.vts.disconnect", "button.udp.start", "button.udp.stop", "help.udp.toggle", "button.vmc.start",
      "button.vmc.stop", "help.vmc.toggle", "help.settings", "button.settings", "button.cancel", "button.retry",
      "output.vts.off", "output.vts.off_endpoint", "output.vts.connecting", "output.vts.waiting", "output.vts.connected",
      "output.vts.error", "output.ifacial.on", "output.ifacial.off", "output.vmc.on", "output.vmc.off",
      "tracking.estimating", "tracking.holding", "tracking.active", "tracking.detecting", "tracking.lost", "tracking.idle",
      "tracking.unavailable", "tracking.ready", "a11y.facekit.ready", "a11y.facekit.unavailable", "status.fps.face",
      "status.fps.hand", "status.fps.render", "status.fps.a11y", "banner.move_to_applications",
      "banner.move_to_applications_action", "banner.camera_denied", "button.open_privacy", "banner.no_privacy_page",
      "banner.vts.allow_plugin", "moge.estimating", "banner.vcam.not_installed", "banner.vcam.awaiting_approval",
      "banner.vcam.needs_reboot", "banner.vcam.open_settings_tab", "banner.tracking.open_settings_tab",
      "settings.tracking.face_model_unusable", "banner.vcam.no_settings_page",
      "banner.vcam.restart_note", "settings.vcam.install", "settings.vcam.open_settings", "settings.vcam.restart_mac",
      "settings.ndi.sdk_missing", "settings.syphon.unavailable", "settings.advanced.viz_mode", "menu.protocol",
      "blendshape.panel.collapse", "blendshape.panel.expand"};
  const std::filesystem::path root = kanvel::testing::resourcePath("strings");
  for (const char* language : {"en", "ja"}) {
    // Read once per language and searched for every key; root / "ja" is the Japanese folder, so a
    // further language needs its folder name in the loop above.
    const std::vector<std::string> present = L10n::allKeys(root / language);
    for (const std::string& key : keys) {
      // EXPECT and not ASSERT, so one run lists all absent keys of both languages; a failure
      // reads, for example, "ja button.retry".
      EXPECT_NE(std::find(present.begin(), present.end(), key), present.end()) << language << " " << key;
    }
  }
}

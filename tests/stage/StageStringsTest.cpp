/*
 * Holds a list of string keys written out by hand and checks that the string folders for English
 * and Japanese both define each of them. L10n::allKeys collects the keys of one language folder
 * below the resources directory, and each listed key is searched for in that collection. The check
 * is about presence alone: it does not look at the texts, and keys that only the folders have are
 * not reported.
 */
#include "settings/L10n.h"

#include "platform/files/AppPaths.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kanvel;

TEST(StageStrings, EveryKeyTheStageLooksUpExistsInBothLanguages) {
  // The test does not search the sources for keys, so a key that the stage starts to use is
  // covered only once it is added here. The array takes its length from the entries, and nothing
  // else needs to change with it.
  const char* keys[] = {"vrm.drop.invalid", "vrm.install.failed", "avatar.background.unsupported",
                        "avatar.background.install_failed", "vrm.license.untitled", "vrm.license.unknown_author",
                        // The stage, its toolbar, its alerts and the file intake.
                        "vrm.install.failed_title", "vrm.drop.refused", "vrm.drop.hint", "vrm.pick", "vrm.pick.help",
                        "vrm.pick.panel", "vrm.pick.filter", "vrm.pick.cancel", "vrm.pip.expand_camera", "vrm.pip.collapse_camera",
                        "vrm.pip.expand_camera_help", "vrm.pip.collapse_camera_help", "vrm.mirror.on", "vrm.mirror.off",
                        "vrm.mirror.help", "settings.tracking.front_reset", "settings.tracking.front_reset_help",
                        "vroidhub.open", "vroidhub.open.help", "vrm.use_sample", "vrm.use_sample.help",
                        "vrm.use_sample.confirm.title", "vrm.use_sample.confirm.message", "vrm.use_sample.confirm.ok",
                        "vrm.use_sample.confirm.cancel", "debug.dump.export", "debug.dump.export_help",
                        "vrm.hand_tracking.toggle", "vrm.hand_tracking.toggle_help",
                        "avatar.background.drop_confirm_title", "avatar.background.drop_confirm_message",
                        "avatar.background.drop_confirm_ok", "avatar.background.drop_confirm_cancel", "stage.notice.close",
                        // Models refused, not saved, or not loaded by the page.
                        "vrm.check.refused_title", "vrm.check.current_stays", "vrm.check.unreadable", "vrm.check.not_glb",
                        "vrm.check.truncated", "vrm.check.damaged", "vrm.check.json_too_large", "vrm.check.json_too_deep",
                        "vrm.check.invalid_json", "vrm.check.no_vrm", "vrm.check.texture_too_large",
                        "vrm.check.textures_too_large", "vrm.install.settings_failed", "vrm.load.failed_title",
                        "vrm.load.page_error", "vrm.load.previous_shown", "vrm.load.sample_shown",
                        // The usage-terms sheet.
                        "vrm.license.title", "vrm.license.body", "vrm.license.name", "vrm.license.author",
                        "vrm.license.version", "vrm.license.copyright", "vrm.license.third_party",
                        "vrm.license.unlinked_address", "vrm.license.open_license", "vrm.license.open_other_license",
                        "vrm.license.accept_checkbox", "vrm.license.decline", "vrm.license.accept",
                        "vrm.license.avatar_permission", "vrm.license.commercial", "vrm.license.violent",
                        "vrm.license.sexual", "vrm.license.political", "vrm.license.antisocial", "vrm.license.credit",
                        "vrm.license.redistribution", "vrm.license.modification", "vrm.license.license_name",
                        "vrm.license.allowed", "vrm.license.disallowed", "vrm.license.perm.only_author",
                        "vrm.license.perm.licensed_person", "vrm.license.perm.everyone",
                        "vrm.license.perm.personal_non_profit", "vrm.license.perm.personal_profit",
                        "vrm.license.perm.corporation", "vrm.license.credit.required", "vrm.license.credit.unnecessary",
                        "vrm.license.mod.allow", "vrm.license.mod.allow_redistrib", "vrm.license.mod.prohibited"};
  // The names serve both as the folder below "strings" and as the label in a failure. A further
  // language would have to be added here to be checked.
  for (const char* language : {"en", "ja"}) {
    // Read once per language, outside the inner loop, and then searched for each key. For "en" the
    // folder is the resources directory followed by strings/en.
    const auto all = L10n::allKeys(files::resourcesDirectory() / "strings" / language);
    // EXPECT and not ASSERT, so one run reports every missing key with its language instead of
    // stopping at the first.
    for (const char* key : keys) EXPECT_NE(std::find(all.begin(), all.end(), key), all.end()) << language << " " << key;
  }
}

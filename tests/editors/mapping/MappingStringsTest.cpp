/*
 * Collects the text keys of the mapping editors in one list and looks each of them up among the
 * keys of the English and the Japanese tables. The list is kept by hand, so a key that is new in
 * an editor has to be added here to be checked. Only presence is tested, not the text behind a
 * key.
 */
#include "settings/L10n.h"
#include "support/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace kanvel {
namespace {

// Every key the two mapping editors look up, in both string tables.
TEST(MappingEditorStrings, EveryKeyExistsInEnglishAndJapanese) {
  std::vector<std::string> keys = {
      "vts.mapping.panel_title", "vts.mapping.unsaved", "vts.mapping.model_name_label", "vts.mapping.save",
      "vts.mapping.save_as", "vts.mapping.load", "vts.mapping.discard", "vts.mapping.filter",
      "vts.mapping.filter_placeholder", "vts.mapping.rescan", "vts.mapping.unset_only", "vts.mapping.need_connection",
      "vts.mapping.scanning", "vts.mapping.empty", "vts.mapping.alert.load_title", "vts.mapping.alert.load_message",
      "vts.mapping.alert.discard_title", "vts.mapping.alert.discard_message", "vts.mapping.alert.rescan_title",
      "vts.mapping.alert.rescan_message", "vts.mapping.alert.save", "vts.mapping.alert.dont_save",
      "vts.mapping.alert.cancel", "vts.mapping.axis_max", "vts.mapping.axis_min", "vts.mapping.restrict_range",
      "vts.mapping.restrict_input", "vts.mapping.restrict_output",
      "vts.mapping.invert", "vts.mapping.invert_badge", "vts.mapping.reset_defaults", "vts.mapping.copy_range",
      "vts.mapping.paste_range", "vts.mapping.fill_in_default", "vts.mapping.smoothing", "vts.mapping.status.unset",
      "vts.mapping.status.configured", "blendshape.panel.expand", "blendshape.panel.collapse",
      "expression.mapping.panel_title", "expression.mapping.locked_title", "expression.mapping.locked_help",
      "expression.mapping.save", "expression.mapping.discard", "expression.mapping.filter_placeholder",
      "expression.mapping.empty", "expression.mapping.alert.discard_title",
      "expression.mapping.alert.discard_message"};
  // The group titles share one prefix, so "head" is looked up as blendshape.group.head. A new
  // region needs its name here too.
  for (const char* region : {"head", "eyes", "brows", "jaw", "mouth", "nose", "cheeks", "tongue", "other"}) {
    keys.push_back(std::string("blendshape.group.") + region);
  }
  const std::filesystem::path root = kanvel::testing::resourcePath("strings");
  for (const char* language : {"en", "ja"}) {
    const std::vector<std::string> present = L10n::allKeys(root / language);
    // An empty list points to a wrong folder. Stopping here gives one clear message instead of a
    // failure for each key.
    ASSERT_FALSE(present.empty()) << "no string tables for " << language;
    for (const std::string& key : keys) {
      // Does not stop at a miss, so one run names all the missing keys together with their
      // language.
      EXPECT_NE(std::find(present.begin(), present.end(), key), present.end()) << language << " " << key;
    }
  }
}

}  // namespace
}  // namespace kanvel

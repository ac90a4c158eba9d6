#include "platform/gtkstyle/StyleSheet.h"
#include "shell/GtkTestApplication.h"

#include <gtest/gtest.h>

namespace kanvel {
namespace {

TEST(StyleSheet, InstalledColoursReachWidgetsAndMissingOnesFallBack) {
  testing::gtkTestApplication();
  Gtk::Label label;
  bool installed = false;
  gtkstyle::installStyleSheet(installed, "@define-color kanvel_probe_color #102030;\n");
  ASSERT_TRUE(installed);

  struct Case {
    const char* name;
    const char* fallback;
    Gdk::RGBA expected;
  };
  const Case cases[] = {
      {"kanvel_probe_color", "#FFFFFF", Gdk::RGBA("#102030")},
      {"kanvel_no_such_color", "#C2477A", Gdk::RGBA("#C2477A")},
  };
  for (const Case& c : cases) EXPECT_EQ(gtkstyle::namedColor(label, c.name, c.fallback), c.expected) << c.name;
}

TEST(StyleSheet, ASheetAlreadyInstalledIsNotAddedAgain) {
  testing::gtkTestApplication();
  Gtk::Label label;
  bool installed = true;  // as if an earlier call had added it
  gtkstyle::installStyleSheet(installed, "@define-color kanvel_second_probe #405060;\n");
  EXPECT_EQ(gtkstyle::namedColor(label, "kanvel_second_probe", "#000000"), Gdk::RGBA("#000000"));
}

}  // namespace
}  // namespace kanvel

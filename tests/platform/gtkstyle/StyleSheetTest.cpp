#include "platform/gtkstyle/StyleSheet.h"
#include "shell/GtkTestApplication.h"

#include <gtest/gtest.h>

namespace kanvel {
namespace {

// A sheet GTK cannot read stops at the first bad rule on some lines and drops the rule on others;
// either way a look silently goes missing.
TEST(StyleSheet, GTKReadsTheWholeApplicationSheet) {
  testing::gtkTestApplication();
  const std::string sheet = gtkstyle::applicationStyleSheet();
  ASSERT_FALSE(sheet.empty());
  std::vector<std::string> errors;
  auto provider = Gtk::CssProvider::create();
  provider->signal_parsing_error().connect([&](const Glib::RefPtr<const Gtk::CssSection>& section, const Glib::Error& error) {
    errors.push_back("line " + std::to_string(section->get_start_location().get_lines() + 1) + ": " + error.what());
  });
  provider->load_from_data(sheet);
  for (const std::string& error : errors) ADD_FAILURE() << error;
}

Gdk::RGBA colourOf(const char* cssClass) {
  Gtk::Window window;
  Gtk::Label label("probe");
  label.add_css_class(cssClass);
  window.set_child(label);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return label.get_style_context()->get_color();
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// One class from each part of the sheet (theme, stage, mapping and emotion editors, VRoid Hub
// picker): every part reaches widgets from the one install, with no window loading its own.
TEST(StyleSheet, TheInstalledStyleReachesWidgetsOfEveryPart) {
  testing::gtkTestApplication();
  ASSERT_TRUE(gtkstyle::installApplicationStyle());
  EXPECT_TRUE(gtkstyle::installApplicationStyle());  // a second call adds nothing and says it is there
  struct Case {
    const char* cssClass;
    const char* expected;
  };
  const Case cases[] = {
      {"kanvel-danger", "#D64545"},      {"kanvel-tint-accent", "#C2477A"}, {"kanvel-drop-hint", "#C2477A"},
      {"kanvel-accent", "#C2477A"},      {"kanvel-map-unsaved", "#E0A020"}, {"kanvel-emotion-active", "#C2477A"},
      {"kanvel-emotion-danger", "#D64545"},
  };
  for (const Case& c : cases) EXPECT_EQ(colourOf(c.cssClass), Gdk::RGBA(c.expected)) << c.cssClass;
  Gtk::Label label;
  EXPECT_EQ(gtkstyle::namedColor(label, "accent_bg_color", "#000000"), Gdk::RGBA("#C2477A"));
  EXPECT_EQ(gtkstyle::namedColor(label, "kanvel_no_such_color", "#123456"), Gdk::RGBA("#123456"));
}

}  // namespace
}  // namespace kanvel

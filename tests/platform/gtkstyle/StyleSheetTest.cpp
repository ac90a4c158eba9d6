#include "platform/gtkstyle/StyleSheet.h"
#include "shell/GtkTestApplication.h"

#include <adwaita.h>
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
      {"kanvel-danger", "#A8261E"},      {"kanvel-tint-accent", "#9C2F59"}, {"kanvel-drop-hint", "#F08CB4"},
      {"kanvel-accent", "#9C2F59"},      {"kanvel-map-unsaved", "#805500"}, {"kanvel-emotion-active", "#9C2F59"},
      {"kanvel-emotion-danger", "#A8261E"},
  };
  for (const Case& c : cases) EXPECT_EQ(colourOf(c.cssClass), Gdk::RGBA(c.expected)) << c.cssClass;
  Gtk::Label label;
  EXPECT_EQ(gtkstyle::namedColor(label, "accent_bg_color", "#000000"), Gdk::RGBA("#C2477A"));
  EXPECT_EQ(gtkstyle::namedColor(label, "kanvel_no_such_color", "#123456"), Gdk::RGBA("#123456"));
}

// Text in a status colour follows libadwaita's light or dark style, each way as often as it switches.
TEST(StyleSheet, StatusTextColoursFollowTheDarkStyle) {
  testing::gtkTestApplication();
  ASSERT_TRUE(gtkstyle::installApplicationStyle());
  AdwStyleManager* styles = adw_style_manager_get_default();
  struct Case {
    const char* cssClass;
    const char* light;
    const char* dark;
  };
  const Case cases[] = {{"kanvel-danger", "#A8261E", "#FF8A80"},
                        {"kanvel-warning", "#805500", "#F0B840"},
                        {"kanvel-success", "#17703A", "#6FD08C"},
                        {"kanvel-accent", "#9C2F59", "#F08CB4"}};
  for (const AdwColorScheme scheme : {ADW_COLOR_SCHEME_FORCE_DARK, ADW_COLOR_SCHEME_FORCE_LIGHT, ADW_COLOR_SCHEME_FORCE_DARK}) {
    adw_style_manager_set_color_scheme(styles, scheme);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    const bool dark = scheme == ADW_COLOR_SCHEME_FORCE_DARK;
    for (const Case& c : cases) EXPECT_EQ(colourOf(c.cssClass), Gdk::RGBA(dark ? c.dark : c.light)) << c.cssClass << (dark ? " dark" : " light");
  }
  adw_style_manager_set_color_scheme(styles, ADW_COLOR_SCHEME_DEFAULT);
}

}  // namespace
}  // namespace kanvel

#include "shell/AboutWindow.h"
#include "shell/GtkTestApplication.h"
#include "settings/L10n.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

using namespace kanvel;
using kanvel::testing::gtkTestApplication;

namespace {

void collectLabels(Gtk::Widget& widget, std::vector<Gtk::Label*>& labels) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) labels.push_back(label);
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) collectLabels(*child, labels);
}

}  // namespace

// The line under the name promises only what this copy tracks, and the logo is an icon the theme
// has, or none at all.
TEST(AboutWindow, SaysWhatThisCopyTracksAndPicksALogoTheThemeHas) {
  struct Case {
    bool hands;
    std::vector<std::string> themeIcons;
    const char* commentsKey;
    std::string logo;
  };
  const Case cases[] = {
      {false, {"camera-web-symbolic", "camera-video-symbolic"}, "about.credits_face_only", "camera-web-symbolic"},
      {true, {"camera-web", "camera-web-symbolic"}, "about.credits", "camera-web"},
      {false, {}, "about.credits_face_only", ""},
  };
  for (const Case& c : cases) {
    auto has = [&](const std::string& name) { return std::find(c.themeIcons.begin(), c.themeIcons.end(), name) != c.themeIcons.end(); };
    const AboutContent content = AboutWindow::content("1.2.3", "45", c.hands, has);
    EXPECT_EQ(content.comments, L10n::t(c.commentsKey));
    EXPECT_EQ(content.logoIconName, c.logo);
    EXPECT_EQ(content.version, "1.2.3 (45)");
  }
  // Without MediaPipe no hand or body tracking is promised, in either language.
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    EXPECT_NE(L10n::t("about.credits_face_only"), L10n::t("about.credits")) << language;
  }
  L10n::setOverrideLocale(std::nullopt);
}

// Opened as a user opens it: with this machine's icon theme a logo shows, and no text is selected
// (GTK gives the first focusable widget, the selectable name, the focus, which selected it whole).
TEST(AboutWindow, OpensWithALogoAndNothingSelected) {
  gtkTestApplication();
  auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
  const AboutContent content = AboutWindow::content("1.2.3", "45", false, [&](const std::string& name) { return theme->has_icon(name); });
  ASSERT_FALSE(content.logoIconName.empty()) << "the icon theme here has none of the logo's candidates";
  Gtk::Window* window = AboutWindow::present(nullptr, content);
  auto* about = dynamic_cast<Gtk::AboutDialog*>(window);
  ASSERT_NE(about, nullptr);
  for (int i = 0; i < 20 && !about->get_mapped(); ++i) g_main_context_iteration(nullptr, TRUE);
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(std::string(about->get_logo_icon_name()), content.logoIconName);
  std::vector<Gtk::Label*> labels;
  collectLabels(*about, labels);
  bool sawName = false;
  for (Gtk::Label* label : labels) {
    if (std::string(label->get_text()) == content.programName) sawName = true;
    int start = 0, end = 0;
    EXPECT_FALSE(label->get_selection_bounds(start, end)) << "selected: " << std::string(label->get_text());
  }
  EXPECT_TRUE(sawName);
  about->close();
}

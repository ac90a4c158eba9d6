#include "GtkTestApplication.h"
#include "support/FakeAvatarSelection.h"
#include "crashreporting/RecordingCrashReporter.h"
#include "preferences/SettingsWindow.h"
#include "settings/L10n.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

// The switch on the row whose label reads `title`.
Gtk::Switch* switchOnRow(Gtk::Widget& root, const std::string& title) {
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    if (auto* label = dynamic_cast<Gtk::Label*>(child); label && std::string(label->get_text()) == title) {
      for (Gtk::Widget* sibling = child->get_next_sibling(); sibling; sibling = sibling->get_next_sibling()) {
        if (auto* toggle = dynamic_cast<Gtk::Switch*>(sibling)) return toggle;
      }
    }
    if (auto* found = switchOnRow(*child, title)) return found;
  }
  return nullptr;
}

}  // namespace

// The privacy switch applies the choice at once: the reporter starts or closes in this process and
// the camera extension's copy is rewritten, with no new launch in between.
TEST(SettingsWindow, TheCrashReportSwitchTakesEffectAtOnce) {
  gtkTestApplication();
  TempDir dir;
  platform::DefaultsDomain domain("p", dir.path());
  AppPreferences preferences(domain, std::make_shared<kanvel::testing::FakeAvatarSelection>());
  preferences.useModeRaw = std::string();  // start-up chooses a mode for a fresh store; none is stored here
  RecordingCrashReporter reporter;
  CrashReportingBootstrap::Environment environment;
  environment.bundle = CrashReportingBootstrap::BundleInfo{"1.0", "1", std::nullopt};
  environment.configDirectory = dir / "config";
  environment.reporter = &reporter;
  CrashReporting crashReporting(environment);
  auto appGroupOptIn = [&] {
    auto suite = CrashReportingBootstrap::appGroupDefaults(environment);
    return suite ? suite->boolean(CrashReportingBootstrap::kOptInKey) : std::nullopt;
  };

  SettingsWindow window(preferences, crashReporting);
  Gtk::Switch* toggle = switchOnRow(window, L10n::t("wizard.crash_reports"));
  ASSERT_NE(toggle, nullptr);
  ASSERT_FALSE(toggle->get_active());

  toggle->set_active(true);
  EXPECT_TRUE(preferences.crashReportsOptIn.get());
  EXPECT_TRUE(crashReporting.isSDKStarted());
  EXPECT_EQ(reporter.starts, 1);
  EXPECT_EQ(appGroupOptIn(), true);
  const auto events = reporter.takeEvents();
  EXPECT_NE(std::find(events.begin(), events.end(), "tag use_mode=faceLink"), events.end())  // no mode stored
      << ::testing::PrintToString(events);

  toggle->set_active(false);
  EXPECT_FALSE(crashReporting.isSDKStarted());
  EXPECT_EQ(reporter.closes, 1);
  EXPECT_EQ(appGroupOptIn(), false);

  // A change that does not come from the switch is the wizard's, which only stores the choice.
  preferences.crashReportsOptIn = true;
  EXPECT_TRUE(toggle->get_active());
  EXPECT_EQ(reporter.starts, 1);
}

/*
 * Tests which settings tabs exist for a use mode and which one is selected, with
 * SettingsFramePresenter over a real preference store and no window. A tab can be selected in two
 * ways: a request goes through the preferences and is kept there, while select() stands for a
 * click and changes the presenter alone. appear() stands for the window being shown and goes back
 * to the stored request, replaced by camera when the mode hides that tab.
 */
#include "PreferencesFixture.h"
#include "preferences/SettingsFramePresenter.h"

#include <gtest/gtest.h>

using namespace kanvel;
using kanvel::testing::PreferencesFixture;

namespace {

// The tab is stored before the tick, so whoever reacts to the tick reads the new tab. The tick
// changes on every call, which makes a second request for the same tab count as a change.
void request(AppPreferences& preferences, SettingsTab tab) {
  preferences.preferredSettingsTab = tab;
  preferences.settingsTabRequestTick.increment();
}

}  // namespace

TEST(SettingsFramePresenter, TheTabsFollowTheExactStoredUseMode) {
  using T = SettingsTab;
  // The vectors are compared in order, so the position matters too: the virtual camera tab stands
  // second, while output stands fourth.
  const struct {
    const char* useMode;
    std::vector<T> tabs;
  } cases[] = {
      {"", {T::camera, T::privacy, T::tracking, T::output, T::advanced}},
      {"faceLink", {T::camera, T::privacy, T::tracking, T::output, T::advanced}},
      {"avatarStudio", {T::camera, T::virtualCamera, T::privacy, T::tracking, T::advanced}},
      {"AvatarStudio", {T::camera, T::privacy, T::tracking, T::output, T::advanced}},  // not exactly the mode
  };
  for (const auto& c : cases) EXPECT_EQ(SettingsFramePresenter::tabsForUseMode(c.useMode), c.tabs) << c.useMode;
}

TEST(SettingsFramePresenter, ARequestForAHiddenTabLandsOnCamera) {
  using T = SettingsTab;
  // With no mode stored the tabs are faceLink's, so output is shown as asked and the virtual
  // camera tab becomes camera.
  const struct {
    T requested;
    const char* useMode;
    T shown;
  } cases[] = {
      {T::output, "avatarStudio", T::camera},  {T::virtualCamera, "faceLink", T::camera},
      {T::virtualCamera, "", T::camera},       {T::output, "", T::output},
      {T::virtualCamera, "avatarStudio", T::virtualCamera}, {T::tracking, "avatarStudio", T::tracking},
      {T::advanced, "faceLink", T::advanced},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SettingsFramePresenter::resolvedTab(c.requested, c.useMode), c.shown)
        << rawValue(c.requested) << " in '" << c.useMode << "'";
  }
}

// Each request counts, also for the tab asked for last time; clicks never change the request.
TEST(SettingsFramePresenter, EveryRequestSwitchesAndReopeningShowsTheLastRequest) {
  PreferencesFixture f;
  SettingsFramePresenter frame(f.preferences);
  frame.appear();
  EXPECT_EQ(frame.selectedTab(), SettingsTab::camera);  // nothing requested yet

  request(f.preferences, SettingsTab::output);
  EXPECT_EQ(frame.selectedTab(), SettingsTab::output);
  // Moves away first, so that the repeated request for output has something to change; a presenter
  // comparing only the stored tab would stay on privacy.
  frame.select(SettingsTab::privacy);
  request(f.preferences, SettingsTab::output);
  EXPECT_EQ(frame.selectedTab(), SettingsTab::output);

  frame.select(SettingsTab::tracking);
  // The click on tracking left the stored request alone, which is why showing the window again
  // returns to output.
  EXPECT_EQ(f.preferences.preferredSettingsTab.get(), SettingsTab::output);
  frame.appear();  // the window is shown again
  EXPECT_EQ(frame.selectedTab(), SettingsTab::output);
}

// A new language builds a new content: it starts at camera and then shows the resolved request.
TEST(SettingsFramePresenter, ANewContentAfterALanguageChangeShowsCameraThenThePreferredTab) {
  PreferencesFixture f;
  f.preferences.useModeRaw = std::string("avatarStudio");
  // Made before any presenter exists, so no tick is heard; appear() has to find the request in the
  // store.
  request(f.preferences, SettingsTab::virtualCamera);
  auto before = std::make_unique<SettingsFramePresenter>(f.preferences);
  before->appear();
  // This click lives in the old presenter only and is lost with it, so the rebuilt one shows
  // virtualCamera and not advanced.
  before->select(SettingsTab::advanced);

  f.preferences.setLanguage(AppLanguage::japanese);
  before.reset();
  SettingsFramePresenter rebuilt(f.preferences);
  EXPECT_EQ(rebuilt.selectedTab(), SettingsTab::camera);
  rebuilt.appear();
  EXPECT_EQ(rebuilt.selectedTab(), SettingsTab::virtualCamera);
  f.preferences.setLanguage(AppLanguage::system);
}

TEST(SettingsFramePresenter, AModeChangeChangesTheTabsButNotTheSelection) {
  PreferencesFixture f;
  f.preferences.useModeRaw = std::string("faceLink");
  SettingsFramePresenter frame(f.preferences);
  // Output is a faceLink tab, so the request is granted as it stands and gives the mode change a
  // selection to hide.
  request(f.preferences, SettingsTab::output);
  int tabChanges = 0;
  frame.signalTabsChanged.connect([&] { ++tabChanges; });

  f.preferences.useModeRaw = std::string("avatarStudio");
  EXPECT_EQ(tabChanges, 1);
  EXPECT_EQ(frame.tabs()[1], SettingsTab::virtualCamera);
  // The selection is now a tab that tabs() no longer lists. appear() resolves the stored request
  // again, and output under avatarStudio gives camera.
  EXPECT_EQ(frame.selectedTab(), SettingsTab::output);  // until the next request or showing
  frame.appear();
  EXPECT_EQ(frame.selectedTab(), SettingsTab::camera);
}

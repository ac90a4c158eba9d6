/*
 * Tests the plain menu data, the commands behind the items, and the rules that pick the side
 * panel's title and editor and the stage. Menus are flattened to lists of title keys, so a
 * missing, extra or misplaced item shows up. The commands run against fakes and preferences in a
 * scratch folder, each step starting from the state the previous one left. The side-panel cases
 * pass through a settings file and the preferences before reaching the rules.
 */
#include "shell/AppMenus.h"
#include "support/FakeAvatarSelection.h"
#include "shell/MainWindowRuntime.h"
#include "ShellFakes.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

// A separator becomes a dash plus its heading key: "-" is a plain divider and "-menu.protocol" one
// with a heading. Using keys keeps the comparison independent of the language.
std::vector<std::string> titles(const Menu& menu) {
  std::vector<std::string> result;
  for (const auto& item : menu.items) result.push_back(item.kind == MenuItem::Kind::separator ? "-" + item.titleKey : item.titleKey);
  return result;
}

}  // namespace

TEST(AppMenus, OutputMenuAndPickerFollowTheUseMode) {
  // The values are avatar mode, VTube Studio status, iFacialMocap sending and VMC sending. Here
  // true and false at the end give menu.ifacial.stop next to menu.vmc.start.
  const auto faceLink = buildAppMenus({false, VTubeStudioStatusKind::authenticated, true, false});
  ASSERT_EQ(faceLink.size(), 3u);
  EXPECT_EQ(titles(faceLink[1]), (std::vector<std::string>{"-", "settings.privacy.blur", "settings.privacy.landmarks",
                                                           "menu.debug_overlay", "menu.blendshape_panel"}));
  EXPECT_EQ(titles(faceLink[2]), (std::vector<std::string>{"-menu.protocol", "protocol.vts", "protocol.ifacial", "protocol.vmc", "-",
                                                           "button.vts.disconnect", "menu.ifacial.stop", "menu.vmc.start",
                                                           "menu.open_output_settings"}));
  // Item 0 is the protocol heading, so index 2 is iFacialMocap; its target is the raw value the
  // preferences store.
  EXPECT_EQ(faceLink[2].items[2].target, "ifacial");

  // Avatar mode has no output menu, and the visualization picker comes first in the second menu
  // instead.
  const auto studio = buildAppMenus({true, VTubeStudioStatusKind::connecting, false, false});
  ASSERT_EQ(studio.size(), 2u);
  EXPECT_EQ(titles(studio[1]), (std::vector<std::string>{"-settings.advanced.viz_mode", "viz.overlay2d", "viz.vrm", "viz.camera_vrm", "-",
                                                         "settings.privacy.blur", "settings.privacy.landmarks",
                                                         "menu.debug_overlay", "menu.blendshape_panel"}));
  EXPECT_EQ(studio[1].items[2].target, "SampleHead 3D");
}

TEST(AppMenus, CommandsActOnTheOutputs) {
  TempDir dir;
  platform::DefaultsDomain domain("p", dir.path());
  AppPreferences preferences(domain, std::make_shared<kanvel::testing::FakeAvatarSelection>());
  CallLog log;
  FakeSender ifacial(log, "ifacial"), vmc(log, "vmc");
  FakeVTubeStudio vts(log);
  int settingsShown = 0;
  AppMenuCommands commands(preferences, vts, ifacial, vmc, [&] { ++settingsShown; });

  // Starts from another protocol, so that the switch made by the menu's start is visible.
  preferences.outputProtocolRaw = "vts";
  commands.toggleIFacialMocap();
  EXPECT_TRUE(ifacial.sending);
  // Only the stored protocol is fed frames: the menu's start makes it iFacialMocap, as VMC's does.
  EXPECT_EQ(preferences.outputProtocolRaw.get(), "ifacial");
  commands.toggleIFacialMocap();
  EXPECT_FALSE(ifacial.sending);
  EXPECT_EQ(preferences.outputProtocolRaw.get(), "ifacial") << "stopping changes no protocol";

  commands.toggleVMC();
  EXPECT_TRUE(vmc.sending);
  EXPECT_EQ(preferences.outputProtocolRaw.get(), "vmc");

  // Waiting for permission does not count as connected, so the toggle connects instead of
  // disconnecting.
  vts.status = VTubeStudioStatusKind::waitingForPermission;
  commands.toggleVTubeStudio();
  EXPECT_TRUE(log.contains("vts.connect"));
  vts.status = VTubeStudioStatusKind::authenticated;
  commands.toggleVTubeStudio();
  EXPECT_FALSE(vts.prefer);
  // While it tries again by itself the item reads as stopping the tries, and stops them.
  EXPECT_EQ(titles(buildAppMenus({false, VTubeStudioStatusKind::retrying, false, false})[2])[5], "vts.button.stop_retrying");
  vts.status = VTubeStudioStatusKind::retrying;
  // The disconnect above cleared it; without setting it again the next check could not fail.
  vts.prefer = true;
  commands.toggleVTubeStudio();
  EXPECT_FALSE(vts.prefer);
  EXPECT_EQ(vts.status, VTubeStudioStatusKind::disconnected);

  // The tick is compared with its earlier value, so the test does not depend on where it starts.
  // One request raises it by exactly one.
  const int64_t before = preferences.settingsTabRequestTick.get();
  commands.openOutputSettings();
  EXPECT_EQ(preferences.preferredSettingsTab.get(), SettingsTab::output);
  EXPECT_EQ(preferences.settingsTabRequestTick.get(), before + 1);
  EXPECT_EQ(settingsShown, 1);
}

#include "shell/SidePanelRules.h"

// In Face Link, which an empty mode counts as, the protocols "vts" and "both" open the VTube
// Studio mapping even with the emotion tab chosen; "vmc" and "ifacial" follow the tab. Avatar mode
// ignores the protocol and follows the tab.
TEST(SidePanelRules, EditorTitleAndStageFollowModeAndProtocol) {
  struct Case { const char* mode; const char* protocol; const char* visualization; bool emotionTab; const char* title; StageMode stage; SidePanelEditor editor; };
  // The stage follows the visualization only in avatar mode: "2D Overlay" gives the camera alone,
  // "SampleHead 3D" the model alone and "both" picture in picture. In Face Link, "SampleHead 3D"
  // still gives the camera alone.
  const Case cases[] = {
      {"faceLink", "vts", "Both", false, "vts.mapping.panel_title", StageMode::cameraOnly, SidePanelEditor::vtsMapping},
      {"", "both", "SampleHead 3D", true, "vts.mapping.panel_title", StageMode::cameraOnly, SidePanelEditor::vtsMapping},
      {"faceLink", "vmc", "Both", true, "emotion.pattern.title", StageMode::cameraOnly, SidePanelEditor::emotionPattern},
      {"faceLink", "ifacial", "Both", false, "expression.mapping.panel_title", StageMode::cameraOnly, SidePanelEditor::expressionMapping},
      {"avatarStudio", "vts", "2D Overlay", false, "expression.mapping.panel_title", StageMode::cameraOnly, SidePanelEditor::expressionMapping},
      {"avatarStudio", "vts", "SampleHead 3D", false, "expression.mapping.panel_title", StageMode::vrmOnly, SidePanelEditor::expressionMapping},
      {"avatarStudio", "vts", "both", true, "emotion.pattern.title", StageMode::pip, SidePanelEditor::emotionPattern},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // domain opens it.
    std::ofstream(dir / "p.json") << nlohmann::json{{"app.useMode", c.mode}, {"output.protocol", c.protocol},
                                                    {"preview.visualizationMode", c.visualization}}.dump();
    platform::DefaultsDomain domain("p", dir.path());
    AppPreferences preferences(domain, std::make_shared<kanvel::testing::FakeAvatarSelection>());
    preferences.useModeRaw = c.mode;  // start-up may have chosen a mode for the empty one
    SidePanelSessionState session;
    // Only the emotion tab needs a write, since a new session starts on remap.
    if (c.emotionTab) session.expressionSideTab = SidePanelSessionState::ExpressionSideTab::emotion;
    EXPECT_EQ(sidePanelTitleKey(preferences, session), c.title) << c.mode << " " << c.protocol;
    EXPECT_EQ(stageModeFor(preferences), c.stage) << c.mode << " " << c.visualization;
    EXPECT_EQ(sidePanelEditorFor(preferences, session), c.editor) << c.mode << " " << c.protocol;
  }
}

TEST(SidePanelSessionState, SettersNotifyOnlyOnARealChange) {
  SidePanelSessionState session;
  int notifications = 0;
  session.expressionExpandedIDs.signalChanged.connect([&](const std::set<std::string>&) { ++notifications; });
  session.expressionExpandedIDs = std::set<std::string>{"b", "a"};
  ASSERT_EQ(notifications, 1);
  // The same members written again, in another order as the editor collects them: no notification.
  const std::vector<std::string> reordered{"a", "b"};
  // Both ranges fill a sorted set, so {"b", "a"} and {"a", "b"} are equal values.
  session.expressionExpandedIDs = std::set<std::string>(reordered.begin(), reordered.end());
  EXPECT_EQ(notifications, 1);
  // As many members, but another one: a real change.
  session.expressionExpandedIDs = std::set<std::string>{"a", "c"};
  EXPECT_EQ(notifications, 2);
  EXPECT_EQ(session.expressionSideTab.get(), SidePanelSessionState::ExpressionSideTab::remap);
  // set returns whether the value changed; remap is already the starting value, so it must return
  // false.
  EXPECT_FALSE(session.expressionSideTab.set(SidePanelSessionState::ExpressionSideTab::remap));
}

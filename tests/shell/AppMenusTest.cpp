#include "shell/AppMenus.h"
#include "shell/MainWindowRuntime.h"
#include "ShellFakes.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

std::vector<std::string> titles(const Menu& menu) {
  std::vector<std::string> result;
  for (const auto& item : menu.items) result.push_back(item.kind == MenuItem::Kind::separator ? "-" : item.titleKey);
  return result;
}

}  // namespace

TEST(AppMenus, OutputMenuAndPickerFollowTheUseMode) {
  const auto faceLink = buildAppMenus({false, VTubeStudioStatusKind::authenticated, true, false});
  ASSERT_EQ(faceLink.size(), 3u);
  EXPECT_EQ(titles(faceLink[1]), (std::vector<std::string>{"-", "settings.privacy.blur", "settings.privacy.landmarks",
                                                           "menu.debug_overlay", "menu.blendshape_panel"}));
  EXPECT_EQ(titles(faceLink[2]), (std::vector<std::string>{"protocol.vts", "protocol.ifacial", "protocol.vmc", "-",
                                                           "button.vts.disconnect", "menu.ifacial.stop", "menu.vmc.start",
                                                           "menu.open_output_settings"}));
  EXPECT_EQ(faceLink[2].items[1].target, "ifacial");

  const auto studio = buildAppMenus({true, VTubeStudioStatusKind::connecting, false, false});
  ASSERT_EQ(studio.size(), 2u);
  EXPECT_EQ(titles(studio[1]), (std::vector<std::string>{"-", "viz.overlay2d", "viz.vrm", "viz.camera_vrm", "-",
                                                         "settings.privacy.blur", "settings.privacy.landmarks",
                                                         "menu.debug_overlay", "menu.blendshape_panel"}));
  EXPECT_EQ(studio[1].items[2].target, "SampleHead 3D");
}

TEST(AppMenus, CommandsActOnTheOutputs) {
  TempDir dir;
  platform::DefaultsDomain domain("p", dir.path());
  AppPreferences preferences(domain, AvatarSelectionSource(domain, dir / "user"));
  CallLog log;
  FakeSender ifacial(log, "ifacial"), vmc(log, "vmc");
  FakeVTubeStudio vts(log);
  int settingsShown = 0;
  AppMenuCommands commands(preferences, vts, ifacial, vmc, [&] { ++settingsShown; });

  preferences.outputProtocolRaw = "vts";
  commands.toggleIFacialMocap();
  EXPECT_TRUE(ifacial.sending);
  EXPECT_EQ(preferences.outputProtocolRaw.get(), "vts");

  commands.toggleVMC();
  EXPECT_TRUE(vmc.sending);
  EXPECT_EQ(preferences.outputProtocolRaw.get(), "vmc");

  vts.status = VTubeStudioStatusKind::waitingForPermission;
  commands.toggleVTubeStudio();
  EXPECT_TRUE(log.contains("vts.connect"));
  vts.status = VTubeStudioStatusKind::authenticated;
  commands.toggleVTubeStudio();
  EXPECT_FALSE(vts.prefer);

  const int64_t before = preferences.settingsTabRequestTick.get();
  commands.openOutputSettings();
  EXPECT_EQ(preferences.preferredSettingsTab.get(), SettingsTab::output);
  EXPECT_EQ(preferences.settingsTabRequestTick.get(), before + 1);
  EXPECT_EQ(settingsShown, 1);
}

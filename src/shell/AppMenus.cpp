#include "shell/AppMenus.h"

#include "settings/TrackingOutputProtocol.h"

namespace kanvel {
namespace {

MenuItem command(std::string titleKey, std::string action) { return {MenuItem::Kind::command, std::move(titleKey), std::move(action), {}}; }
MenuItem toggle(std::string titleKey, std::string action) { return {MenuItem::Kind::toggle, std::move(titleKey), std::move(action), {}}; }
MenuItem choice(std::string_view titleKey, std::string action, std::string_view target) {
  return {MenuItem::Kind::choice, std::string(titleKey), std::move(action), std::string(target)};
}
MenuItem separator(std::string sectionTitleKey = {}) { return {MenuItem::Kind::separator, std::move(sectionTitleKey), {}, {}}; }

Menu applicationMenu() {
  return {"", {command("settings.advanced.about", "about"), command("about.open_licenses", "open-licenses"),
               command("menu.check_for_updates", "check-for-updates"),
               command("menu.change_mode", "change-mode"), separator()}};
}

Menu viewMenu(const MenuState& state) {
  Menu menu{"menu.view", {}};
  if (state.avatarStudio) {
    menu.items.push_back(separator("settings.advanced.viz_mode"));
    const char* keys[] = {"viz.overlay2d", "viz.vrm", "viz.camera_vrm"};
    int index = 0;
    for (VisualizationMode mode : allCases<VisualizationMode>()) {
      menu.items.push_back(choice(keys[index++], "visualization-mode", rawValue(mode)));
    }
  }
  menu.items.push_back(separator());
  menu.items.push_back(toggle("settings.privacy.blur", "mosaic-preview"));
  menu.items.push_back(toggle("settings.privacy.landmarks", "show-landmarks"));
  menu.items.push_back(toggle("menu.debug_overlay", "show-debug-overlay"));
  menu.items.push_back(toggle("menu.blendshape_panel", "show-blendshape-panel"));
  return menu;
}

// What choosing the item does, as its title says: a connection that retries by itself is stopped.
const char* vtsTitleKey(VTubeStudioStatusKind status) {
  switch (status) {
    case VTubeStudioStatusKind::authenticated: return "button.vts.disconnect";
    case VTubeStudioStatusKind::retrying: return "vts.button.stop_retrying";
    default: return "button.vts.connect";
  }
}

Menu outputMenu(const MenuState& state) {
  Menu menu{"tab.output", {separator("menu.protocol")}};
  for (TrackingOutputProtocol protocol : allCases<TrackingOutputProtocol>()) {
    menu.items.push_back(choice(enumCase(protocol).titleKey, "output-protocol", rawValue(protocol)));
  }
  menu.items.push_back(separator());
  menu.items.push_back(command(vtsTitleKey(state.vtsStatus), "toggle-vts"));
  menu.items.push_back(command(state.ifacialSending ? "menu.ifacial.stop" : "menu.ifacial.start", "toggle-ifacial"));
  menu.items.push_back(command(state.vmcSending ? "menu.vmc.stop" : "menu.vmc.start", "toggle-vmc"));
  menu.items.push_back(command("menu.open_output_settings", "open-output-settings"));
  return menu;
}

}  // namespace

std::vector<Menu> buildAppMenus(const MenuState& state) {
  std::vector<Menu> menus{applicationMenu(), viewMenu(state)};
  if (!state.avatarStudio) menus.push_back(outputMenu(state));
  return menus;
}

AppMenuCommands::AppMenuCommands(AppPreferences& preferences, VTubeStudioControl& vts, OutputSenderControl& ifacial,
                                 OutputSenderControl& vmc, std::function<void()> showSettingsWindow)
    : preferences_(preferences), vts_(vts), ifacial_(ifacial), vmc_(vmc), showSettingsWindow_(std::move(showSettingsWindow)) {}

void AppMenuCommands::toggleVTubeStudio() {
  const VTubeStudioStatusKind status = vts_.statusKind();
  if (status == VTubeStudioStatusKind::authenticated || status == VTubeStudioStatusKind::retrying) {
    vts_.disconnect();
  } else {
    vts_.connect();
  }
}

// Only the stored protocol's output is fed frames, so starting another sender first makes its
// protocol the stored one; otherwise it would read "sending" while nothing is sent.
void AppMenuCommands::toggleIFacialMocap() {
  if (ifacial_.isSending()) {
    ifacial_.stop();
    return;
  }
  if (preferences_.outputProtocol() != TrackingOutputProtocol::iFacialMocapUDP) {
    preferences_.outputProtocolRaw = std::string(rawValue(TrackingOutputProtocol::iFacialMocapUDP));
  }
  ifacial_.start();
}

void AppMenuCommands::toggleVMC() {
  if (vmc_.isSending()) {
    vmc_.stop();
    return;
  }
  if (preferences_.outputProtocol() != TrackingOutputProtocol::vmc) {
    preferences_.outputProtocolRaw = std::string(rawValue(TrackingOutputProtocol::vmc));
  }
  vmc_.start();
}

void AppMenuCommands::openOutputSettings() {
  preferences_.preferredSettingsTab = SettingsTab::output;
  preferences_.settingsTabRequestTick.increment();
  if (showSettingsWindow_) showSettingsWindow_();
}

}  // namespace kanvel

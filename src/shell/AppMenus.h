#pragma once

#include "settings/AppPreferences.h"
#include "shell/RuntimePorts.h"

#include <functional>
#include <string>
#include <vector>

namespace kanvel {

// The application's own menu commands as data: which items exist and how they read depends on the
// use mode and the outputs' states, so the menus are rebuilt from this whenever those change.
struct MenuItem {
  enum class Kind { command, toggle, choice, separator };
  Kind kind = Kind::command;
  std::string titleKey;  // a separator's: the title of the section it opens, or ""
  std::string action;  // action name without the "app." prefix
  std::string target;  // the value a choice item stands for
  bool operator==(const MenuItem&) const = default;
};

struct Menu {
  std::string titleKey;  // "" for the application menu
  std::vector<MenuItem> items;
  bool operator==(const Menu&) const = default;
};

struct MenuState {
  bool avatarStudio = false;
  VTubeStudioStatusKind vtsStatus = VTubeStudioStatusKind::disconnected;
  bool ifacialSending = false;
  bool vmcSending = false;
  bool operator==(const MenuState&) const = default;
};

// Application menu, View menu and, outside Dudadu Zivode, the output menu.
std::vector<Menu> buildAppMenus(const MenuState& state);

// What the commands do; each reads the state again when it runs.
class AppMenuCommands {
 public:
  AppMenuCommands(AppPreferences& preferences, VTubeStudioControl& vts, OutputSenderControl& ifacial, OutputSenderControl& vmc,
                  std::function<void()> showSettingsWindow);

  void toggleVTubeStudio();
  void toggleIFacialMocap();
  void toggleVMC();
  void openOutputSettings();

 private:
  AppPreferences& preferences_;
  VTubeStudioControl& vts_;
  OutputSenderControl& ifacial_;
  OutputSenderControl& vmc_;
  std::function<void()> showSettingsWindow_;
};

}  // namespace kanvel

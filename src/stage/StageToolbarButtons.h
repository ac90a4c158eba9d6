#pragma once

#include "settings/AppPreferences.h"
#include "stage/StageMode.h"

#include <string>
#include <vector>

namespace kanvel {

enum class StageToolbarAction { togglePipCamera, toggleMirror, frontReset, pickModel, openVRoidHub, useSample, debugDump };

// One button of the stage's toolbar row: its texts are localization keys, its symbol an icon name of
// the symbol set the Parts use (the widget maps it onto the desktop's icon theme).
struct StageToolbarButton {
  StageToolbarAction action;
  std::string textKey;
  std::string symbol;
  std::string tooltipKey;

  bool operator==(const StageToolbarButton&) const = default;
};

// The row, left to right, for the mode and the settings as they are now; none in `cameraOnly`. The
// VRoid Hub button is there only when something can open the picker.
std::vector<StageToolbarButton> stageToolbarButtons(StageMode mode, const AppPreferences& preferences,
                                                    bool vroidHubAvailable);

}  // namespace kanvel

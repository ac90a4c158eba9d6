#pragma once

#include "stage/StageToolbarButtons.h"

#include <gtkmm.h>

#include <functional>
#include <vector>

namespace kanvel {

// The row of buttons above the avatar stage. It keeps no state: `show` lays out the buttons it is
// given, and a press goes to `onPress`. The buttons continue on a second line rather than widen the
// stage: the row asks for its widest button, never for all of them side by side, so a button more
// (a model of one's own, diagnostics) or a longer language never makes the window wider.
class StageToolbar : public Gtk::Box {
 public:
  explicit StageToolbar(std::function<void(StageToolbarAction)> onPress);

  void show(const std::vector<StageToolbarButton>& buttons);
  const std::vector<StageToolbarButton>& shown() const { return shown_; }
  // The button for `action`, or none when the row has none.
  Gtk::Button* button(StageToolbarAction action);

 private:
  std::function<void(StageToolbarAction)> onPress_;
  std::vector<StageToolbarButton> shown_;
  std::vector<std::pair<StageToolbarAction, Gtk::Button*>> buttons_;
};

}  // namespace kanvel

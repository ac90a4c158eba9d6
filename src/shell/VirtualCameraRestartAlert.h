#pragma once

#include <functional>

namespace Gtk {
class Window;
}

namespace kanvel {

// The alert the virtual-camera manager asks for after an extension change that completes with the
// next restart. Kanvel never restarts the computer: the restart button only says so.
class VirtualCameraRestartAlert {
 public:
  static void present(Gtk::Window* parent, std::function<void()> openExtensionSettings);

 private:
  static void presentManualRestart(Gtk::Window* parent);
};

}  // namespace kanvel

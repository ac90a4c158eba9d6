#pragma once

#include "outputs/TrackingSender.h"

#include <functional>
#include <memory>
#include <string>

// What the main window's runtime rules drive in other subsystems, seen from the shell. Each real
// component is adapted to one of these at wiring time, so the rules can be exercised with fakes.
namespace kanvel {

// The iFacialMocap and VMC senders are driven through their own sender interface.
using OutputSenderControl = TrackingSender;

// `retrying`: a failure after which the client tries again by itself, counting down to the try.
enum class VTubeStudioStatusKind { disconnected, connecting, waitingForPermission, authenticated, error, retrying };

// The VTube Studio plugin client.
class VTubeStudioControl {
 public:
  virtual ~VTubeStudioControl() = default;
  virtual VTubeStudioStatusKind statusKind() const = 0;
  virtual bool preferConnected() const = 0;
  virtual void connect() = 0;            // the user asked: remembers the wish to stay connected
  virtual void disconnect() = 0;         // the user asked: forgets it
  virtual void restoreConnection() = 0;  // the application reconnects on the user's standing wish
  virtual void closeConnection() = 0;    // tears down without touching the wish
  // Whether a connection that went away is tried again by itself while the wish stands: on
  // exactly while the mode and the protocol send to VTube Studio.
  virtual void setAutoReconnect(bool enabled) = 0;
};

enum class OutputRoute { off, virtualCamera, ndi, syphon };

// The avatar video routing of the video outputs.
class VideoRoutingControl {
 public:
  virtual ~VideoRoutingControl() = default;
  virtual void applyOutputRoute(OutputRoute route) = 0;
  virtual void setMirrorOutput(bool mirror) = 0;
  virtual void setCompositeTransparentOntoBlack(bool composite) = 0;
  // Asks for the camera extension's install state; `done` runs on the main thread afterwards.
  virtual void refreshStatus(std::function<void()> done) = 0;
  virtual void refreshNDIAvailability() = 0;
};

// The focused widget of the key window, as the periodic side-panel rebuild needs to know it.
class KeyWindowFocus {
 public:
  virtual ~KeyWindowFocus() = default;
  virtual bool isEditingText() const = 0;
  virtual void resignFirstResponder() = 0;
};

}  // namespace kanvel

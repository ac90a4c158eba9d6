#pragma once

#include <string>

namespace kanvel {

// Why a start ended before any window, told in a window of its own: started from the desktop there
// is no terminal to read standard error in. The start never registered, so no application main loop
// runs yet; the alert runs one of its own until it is closed, or until SIGTERM or SIGINT.
class StartFailureAlert {
 public:
  // Shows `title` over `body` and returns once the alert is closed. False, with nothing shown, when
  // no display can be opened (a start over SSH, a service without a session).
  static bool showAndWait(const std::string& title, const std::string& body);
};

}  // namespace kanvel

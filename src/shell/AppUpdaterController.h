#pragma once

#include "settings/Observable.h"

#include <string>

namespace kanvel {

// The update controller the shell starts after onboarding. The update feed and its dialogs are not
// built yet: nothing is fetched, no update is ever required, and a user-initiated check says so.
class AppUpdaterController {
 public:
  void startAfterOnboarding(bool automaticChecks);
  void requestUserInitiatedCheck();

  bool hasStarted() const { return started_; }
  Observable<bool> requiresForcedUpdate{false};
  Observable<std::string> lastUserFacingError;

 private:
  bool started_ = false;
};

}  // namespace kanvel

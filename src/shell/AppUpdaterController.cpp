#include "shell/AppUpdaterController.h"

#include "platform/log/Log.h"
#include "settings/L10n.h"

namespace kanvel {

void AppUpdaterController::startAfterOnboarding(bool automaticChecks) {
  if (started_) return;
  started_ = true;
  log::info("updates", std::string("update controller started; automatic checks ") + (automaticChecks ? "on" : "off"));
}

void AppUpdaterController::requestUserInitiatedCheck() {
  lastUserFacingError = std::string();
  lastUserFacingError = L10n::t("updates.unavailable");
}

}  // namespace kanvel

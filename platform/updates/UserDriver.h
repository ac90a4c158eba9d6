#pragma once

#include "platform/updates/UpdateItem.h"

#include <functional>
#include <string>

namespace kanvel::updates {

// The framework's standard dialogs, behind an interface so that the update cycle is testable
// without a display.
class UserDriver {
 public:
  virtual ~UserDriver() = default;

  // Offers `item`; `reply` is called once with the user's choice (closing the dialog dismisses).
  virtual void showUpdateFound(const UpdateItem& item, bool showVersionHistory, std::function<void(UpdateChoice)> reply) = 0;
  // Answers a user-initiated check that found nothing newer.
  virtual void showUpToDate() = 0;
  // Answers a user-initiated check that failed, with the failure's description.
  virtual void showError(const std::string& description) = 0;
  // Hands the release page to the default browser; false when no browser could be asked.
  virtual bool openReleasePage(const std::string& url) = 0;
};

}  // namespace kanvel::updates

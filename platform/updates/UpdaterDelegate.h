#pragma once

#include "platform/updates/UpdateError.h"
#include "platform/updates/UpdateItem.h"

namespace kanvel::updates {

// What the updater tells its owner, on the main loop, as an update cycle goes along.
class UpdaterDelegate {
 public:
  virtual ~UpdaterDelegate() = default;

  // The cycle ended without an update being installed; "no update found" comes here too, with the
  // code UpdateErrorCode::noUpdateFound.
  virtual void updaterDidAbort(const UpdateError&) {}
  virtual void updaterDidNotFindUpdate(const UpdateError&) {}
  virtual void updaterDidFindValidUpdate(const UpdateItem&) {}
  virtual void userDidMakeChoice(UpdateChoice, const UpdateItem&) {}
  // The install of `item` has begun: its release page went to the browser. Choosing install is not
  // enough; a release page that could not be opened installs nothing and ends in updaterFailedToDownload.
  virtual void updaterDidStartInstall(const UpdateItem&) {}
  virtual void updaterFailedToDownload(const UpdateItem&, const UpdateError&) {}
  virtual bool shouldShowVersionHistory(const UpdateItem&) { return true; }
  virtual void userInterfaceWillClose() {}
};

}  // namespace kanvel::updates

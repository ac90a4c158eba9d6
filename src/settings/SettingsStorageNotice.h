#pragma once

#include "platform/defaults/DefaultsDomain.h"
#include "settings/Observable.h"

#include <sigc++/connection.h>
#include <string>

namespace kanvel {

// What the user is told about the settings file of a domain: that a write did not reach it (with the
// reason), that the file could not be read at start and was moved aside or left alone, or that what
// was read had to be mended (and where the file as it was read is kept). The main window shows
// `message` until the user dismisses it. Main thread only.
class SettingsStorageNotice {
 public:
  // Takes the domain's load problem, so that it is told once.
  explicit SettingsStorageNotice(platform::DefaultsDomain& domain);
  ~SettingsStorageNotice();
  SettingsStorageNotice(const SettingsStorageNotice&) = delete;
  SettingsStorageNotice& operator=(const SettingsStorageNotice&) = delete;

  // The localized text to show; empty when there is nothing to tell.
  Observable<std::string> message;

  void dismiss();

  // Adds a paragraph to what is shown (for what the store found at start beyond the file itself).
  void tell(const std::string& text);

 private:
  sigc::connection connection_;
};

}  // namespace kanvel

#pragma once

#include "platform/dispatch/WeakFactory.h"
#include "platform/result/Result.h"
#include "platform/time/Clock.h"
#include "platform/updates/HttpFetcher.h"
#include "platform/updates/UpdateError.h"
#include "platform/updates/UpdateFeed.h"
#include "platform/updates/UpdaterDelegate.h"
#include "platform/updates/UserDriver.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kanvel::updates {

// The update framework's updater: checks the feed on request (with the standard dialogs answering
// every outcome) and, while automatic checks are on, once per check interval in the background
// (dialogs only for a found update). Installing opens the release page; nothing is downloaded or run.
// Main thread only.
class Updater {
 public:
  struct Configuration {
    std::string feedURL;
    int64_t currentBuild = 0;
    time::Seconds checkInterval{24 * 60 * 60};
    // The framework's texts for the user, by key ("updates.framework.*").
    std::function<std::string(std::string_view key)> localize;
  };

  Updater(Configuration configuration, HttpFetcher& fetcher, UserDriver& driver, time::Clock& clock,
          UpdaterDelegate& delegate);

  // Starts the scheduled checks. Fails when the feed address is not an https address.
  Result<void, UpdateError> start();
  bool hasStarted() const { return started_; }

  bool automaticallyChecksForUpdates() const { return automaticChecks_; }
  void setAutomaticallyChecksForUpdates(bool on);

  // A user-initiated check; ignored while a cycle is under way.
  void checkForUpdates();
  void checkForUpdatesInBackground();
  bool sessionInProgress() const { return inProgress_; }
  const std::string& skippedVersion() const { return skippedVersion_; }

  // The error's words in the language `localize` gives now (its stored description without a key).
  static std::string describe(const UpdateError& error, const std::function<std::string(std::string_view)>& localize);

 private:
  void check(bool userInitiated);
  void feedArrived(bool userInitiated, HttpResult result);
  void abort(bool userInitiated, UpdateErrorCode code, const std::string& detail);
  void offer(const UpdateItem& item);
  void choiceMade(UpdateChoice choice, const UpdateItem& item);
  void endCycle();
  void reschedule();
  std::string text(std::string_view key, const std::string& detail = {}) const;

  Configuration configuration_;
  HttpFetcher& fetcher_;
  UserDriver& driver_;
  time::Clock& clock_;
  UpdaterDelegate& delegate_;
  bool started_ = false;
  bool automaticChecks_ = false;
  bool inProgress_ = false;
  std::string skippedVersion_;
  time::Timer schedule_;
  WeakFactory<Updater> weak_{this};
};

}  // namespace kanvel::updates

/*
 * Runs one update cycle at a time, from a check to its closing notice. check() fetches the feed,
 * feedArrived() decodes it, and the cycle then goes either to abort() or through offer() to
 * choiceMade(); both ends meet in endCycle(). inProgress_ guards the cycle, also while the found
 * dialog waits for its answer. The delegate hears of each outcome whoever asked, while
 * userInitiated decides whether a failed or empty check shows a dialog.
 */
#include "platform/updates/Updater.h"

namespace kanvel::updates {

Updater::Updater(Configuration configuration, HttpFetcher& fetcher, UserDriver& driver, time::Clock& clock,
                 UpdaterDelegate& delegate)
    : configuration_(std::move(configuration)), fetcher_(fetcher), driver_(driver), clock_(clock), delegate_(delegate) {}

Result<void, UpdateError> Updater::start() {
  if (started_) return Result<void, UpdateError>::success();
  // A refused start leaves started_ false, so no timer is armed even when automatic checks are on.
  if (!configuration_.feedURL.starts_with("https://")) {
    return Result<void, UpdateError>::failure(
        UpdateError{kUpdaterErrorDomain, UpdateErrorCode::invalidFeed, text("updates.framework.invalid_feed"),
                    "updates.framework.invalid_feed", {}});
  }
  // Set before reschedule(), which arms nothing while this is false.
  started_ = true;
  reschedule();
  return Result<void, UpdateError>::success();
}

void Updater::setAutomaticallyChecksForUpdates(bool on) {
  automaticChecks_ = on;
  reschedule();
}

// Called on both start and switching, so the two may come in either order: the timer is armed once
// both flags are true. Cancelling first keeps a single timer, and switching on again restarts the
// interval.
void Updater::reschedule() {
  schedule_.cancel();
  if (!started_ || !automaticChecks_) return;
  schedule_ = clock_.every(configuration_.checkInterval, [this] { checkForUpdatesInBackground(); });
}

void Updater::checkForUpdates() { check(/*userInitiated=*/true); }

void Updater::checkForUpdatesInBackground() { check(/*userInitiated=*/false); }

void Updater::check(bool userInitiated) {
  if (inProgress_) return;
  // Tested here as well as in start(), because a check can be requested on an updater that was not
  // started.
  if (!configuration_.feedURL.starts_with("https://")) {
    abort(userInitiated, UpdateErrorCode::invalidFeed, {});
    return;
  }
  inProgress_ = true;
  // The answer comes later, when this updater may be gone; the weak handle then turns the callback
  // into a no-op.
  fetcher_.get(configuration_.feedURL, [weak = weak_.weak(), userInitiated](HttpResult result) {
    if (Updater* self = weak.get()) self->feedArrived(userInitiated, std::move(result));
  });
}

void Updater::feedArrived(bool userInitiated, HttpResult result) {
  if (!result) return abort(userInitiated, UpdateErrorCode::feedUnavailable, result.error().message);
  // Any 2xx status passes on to the decoder; a 404 ends the cycle with the detail "HTTP 404".
  if (result->status < 200 || result->status > 299) {
    return abort(userInitiated, UpdateErrorCode::feedUnavailable, "HTTP " + std::to_string(result->status));
  }
  Result<UpdateFeed, std::string> feed = UpdateFeed::decode(result->body);
  if (!feed) return abort(userInitiated, UpdateErrorCode::feedUndecodable, feed.error());
  // A background check stays quiet about a release the user chose to skip; asking again shows it.
  std::optional<UpdateItem> item = feed->newestAbove(configuration_.currentBuild, userInitiated ? std::string() : skippedVersion_);
  if (!item) return abort(userInitiated, UpdateErrorCode::noUpdateFound, {});
  delegate_.updaterDidFindValidUpdate(*item);
  offer(*item);
}

// Ends a cycle that has nothing to offer. Finding no update is treated as an error with its own
// code: the delegate gets the specific call first and then the general one, and a user who asked
// sees the up-to-date dialog instead of an error.
void Updater::abort(bool userInitiated, UpdateErrorCode code, const std::string& detail) {
  const char* key = code == UpdateErrorCode::noUpdateFound     ? "updates.framework.up_to_date"
                    : code == UpdateErrorCode::invalidFeed      ? "updates.framework.invalid_feed"
                    : code == UpdateErrorCode::feedUndecodable  ? "updates.framework.feed_undecodable"
                                                                : "updates.framework.feed_unavailable";
  // The key and detail are stored beside the finished sentence so that describe() can build it
  // again in another language.
  const UpdateError error{kUpdaterErrorDomain, code, text(key, detail), key, detail};
  if (code == UpdateErrorCode::noUpdateFound) delegate_.updaterDidNotFindUpdate(error);
  delegate_.updaterDidAbort(error);
  if (userInitiated) {
    if (code == UpdateErrorCode::noUpdateFound) {
      driver_.showUpToDate();
    } else {
      driver_.showError(error.localizedDescription);
    }
  }
  endCycle();
}

void Updater::offer(const UpdateItem& item) {
  const bool history = delegate_.shouldShowVersionHistory(item);
  // The item is copied into the callback because the caller's one is a local that is gone by the
  // time the user answers. The cycle stays open until this reply comes.
  driver_.showUpdateFound(item, history, [weak = weak_.weak(), item](UpdateChoice choice) {
    if (Updater* self = weak.get()) self->choiceMade(choice, item);
  });
}

void Updater::choiceMade(UpdateChoice choice, const UpdateItem& item) {
  delegate_.userDidMakeChoice(choice, item);
  // One version is remembered at a time; skipping another replaces it.
  if (choice == UpdateChoice::skip) skippedVersion_ = item.version;
  if (choice == UpdateChoice::install) {
    if (driver_.openReleasePage(item.releasePage)) {
      delegate_.updaterDidStartInstall(item);
    } else {
      // This failure is shown even when the check ran in the background, since the user has just
      // pressed install and is waiting for a result.
      const UpdateError error{kUpdaterErrorDomain, UpdateErrorCode::releasePageFailed,
                              text("updates.framework.release_page_failed", item.releasePage),
                              "updates.framework.release_page_failed", item.releasePage};
      delegate_.updaterFailedToDownload(item, error);
      driver_.showError(error.localizedDescription);
    }
  }
  endCycle();
}

void Updater::endCycle() {
  // Cleared before the delegate is told, so that a new check started from that call is not
  // ignored.
  inProgress_ = false;
  delegate_.userInterfaceWillClose();
}

std::string Updater::text(std::string_view key, const std::string& detail) const {
  // Only the key and detail matter in this temporary error; describe() does not read the code.
  return describe({kUpdaterErrorDomain, UpdateErrorCode::feedUnavailable, {}, std::string(key), detail},
                  configuration_.localize);
}

// A detail follows the text in brackets: "Feed unavailable" with "HTTP 404" gives "Feed
// unavailable (HTTP 404)". Without a localize function the key itself stands in for the text.
std::string Updater::describe(const UpdateError& error, const std::function<std::string(std::string_view)>& localize) {
  if (error.key.empty()) return error.localizedDescription;
  std::string result = localize ? localize(error.key) : error.key;
  if (!error.detail.empty()) result += " (" + error.detail + ")";
  return result;
}

}  // namespace kanvel::updates

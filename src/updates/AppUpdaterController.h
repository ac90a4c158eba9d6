#pragma once

#include "platform/defaults/DefaultsDomain.h"
#include "platform/dispatch/WeakFactory.h"
#include "platform/updates/Updater.h"
#include "settings/Observable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sigc++/signal.h>
#include <string>

namespace kanvel {

// The application's update component: drives the update framework and adds the forced-update gate.
// The gate rises when the maker's policy document names a minimum build above the running one, or
// when the user skipped or dismissed a critical update; it lowers when a later policy lowers the
// minimum or an install actually starts. Main thread only.
class AppUpdaterController : private updates::UpdaterDelegate {
 public:
  static constexpr const char* kCachedMinSupportedBuildKey = "updates.cachedMinSupportedBuild";
  static constexpr const char* kPolicyURLKey = "updates.policyURL";
  static constexpr const char* kFeedURLKey = "updates.feedURL";
  static constexpr const char* kDefaultPolicyURL = "https://updates.tessaforge.com/policy.json";
  static constexpr const char* kDefaultFeedURL = "https://updates.tessaforge.com/kanvel/feed.json";

  struct Environment {
    platform::DefaultsDomain& defaults;  // the cached minimum and the two addresses
    updates::HttpFetcher& fetcher;       // the policy document and the feed
    updates::UserDriver& userDriver;
    time::Clock& clock;
    std::string bundleVersion;           // the running build's number as the build writes it
  };

  explicit AppUpdaterController(Environment environment);
  ~AppUpdaterController() override;

  void startAfterOnboarding(bool automaticChecks);
  void requestUserInitiatedCheck();
  // Switches the scheduled background checks at once, before or after the start.
  void setAutomaticChecks(bool on);
  void evaluateMinimumBuildGate();
  void refreshMinimumSupportedBuildPolicy();

  int64_t currentBundleVersion() const;
  updates::Updater& updaterController() { return *updater_; }
  bool hasStarted() const { return didStart_; }

  Observable<bool> requiresForcedUpdate{false};
  Observable<int64_t> minSupportedBuild{0};
  Observable<bool> criticalUpdateDismissedWithoutInstall{false};
  Observable<std::string> lastUserFacingError;  // empty: none
  // The same error in the language `localize` gives now: a view rebuilt after a language change
  // shows it in the new language, not in the one it arrived in.
  std::string lastUserFacingErrorText(const std::function<std::string(std::string_view)>& localize) const;
  // Emitted after each policy refresh has applied its outcome.
  sigc::signal<void()> signalPolicyRefreshFinished;

 private:
  std::string policyURL() const;
  void showUserFacingError(const updates::UpdateError& error);
  void applyPolicyAnswer(const updates::HttpResult& answer);

  void updaterDidAbort(const updates::UpdateError& error) override;
  void updaterDidNotFindUpdate(const updates::UpdateError& error) override;
  void updaterDidFindValidUpdate(const updates::UpdateItem& item) override;
  void userDidMakeChoice(updates::UpdateChoice choice, const updates::UpdateItem& item) override;
  void updaterDidStartInstall(const updates::UpdateItem& item) override;
  void updaterFailedToDownload(const updates::UpdateItem& item, const updates::UpdateError& error) override;
  bool shouldShowVersionHistory(const updates::UpdateItem&) override { return false; }

  Environment environment_;
  std::unique_ptr<updates::Updater> updater_;
  bool didStart_ = false;
  std::optional<updates::UpdateError> userFacingError_;
  WeakFactory<AppUpdaterController> weak_{this};
};

}  // namespace kanvel

#include "updates/AppUpdaterController.h"

#include "platform/log/Log.h"
#include "platform/text/BoundedJSON.h"
#include "platform/updates/BuildNumber.h"
#include "settings/L10n.h"

#include <algorithm>
#include <limits>

namespace kanvel {
namespace {

constexpr const char* kLogTag = "Updater: ";

void logLine(const std::string& text) { log::info("updates", kLogTag + text); }

// The policy's "min_supported_build" must be a JSON integer that fits 64 signed bits: 12.5, 12.0,
// "12", null, true and a missing key are all refused, never read as some number.
Result<int64_t, std::string> decodePolicy(const std::string& body) {
  using R = Result<int64_t, std::string>;
  json_text::BoundedParse parsed = json_text::parseBounded(body);
  if (!parsed.value) return R::failure(parsed.error);
  if (!parsed.value->is_object()) return R::failure("the policy is not a JSON object");
  auto value = parsed.value->find("min_supported_build");
  if (value == parsed.value->end()) return R::failure("\"min_supported_build\" is missing");
  if (value->is_number_unsigned()) {
    const uint64_t number = value->get<uint64_t>();
    if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return R::failure("\"min_supported_build\" is out of range");
    }
    return R::success(static_cast<int64_t>(number));
  }
  if (!value->is_number_integer()) return R::failure("\"min_supported_build\" is not an integer");
  return R::success(value->get<int64_t>());
}

std::string localized(std::string_view key) { return L10n::t(key); }

}  // namespace

AppUpdaterController::AppUpdaterController(Environment environment) : environment_(std::move(environment)) {
  updates::Updater::Configuration configuration;
  configuration.feedURL = environment_.defaults.string(kFeedURLKey).value_or(kDefaultFeedURL);
  configuration.currentBuild = currentBundleVersion();
  configuration.localize = localized;
  updater_ = std::make_unique<updates::Updater>(std::move(configuration), environment_.fetcher, environment_.userDriver,
                                                environment_.clock, static_cast<updates::UpdaterDelegate&>(*this));
  // A cached minimum applies from launch, before any network access.
  const int64_t cached = environment_.defaults.integer(kCachedMinSupportedBuildKey).value_or(0);
  if (cached > 0) {
    minSupportedBuild = cached;
    evaluateMinimumBuildGate();
  }
}

AppUpdaterController::~AppUpdaterController() = default;

int64_t AppUpdaterController::currentBundleVersion() const { return updates::parseBuildNumber(environment_.bundleVersion); }

std::string AppUpdaterController::policyURL() const {
  return environment_.defaults.string(kPolicyURLKey).value_or(kDefaultPolicyURL);
}

void AppUpdaterController::startAfterOnboarding(bool automaticChecks) {
  updater_->setAutomaticallyChecksForUpdates(automaticChecks);
  if (!didStart_) {
    Result<void, updates::UpdateError> started = updater_->start();
    if (started) {
      didStart_ = true;
      logLine(std::string("update controller started; automatic checks ") + (automaticChecks ? "on" : "off"));
    } else {
      logLine("failed to start updater: " + started.error().localizedDescription);
      showUserFacingError(started.error());
    }
  }
  refreshMinimumSupportedBuildPolicy();
}

void AppUpdaterController::showUserFacingError(const updates::UpdateError& error) {
  userFacingError_ = error;
  lastUserFacingError = error.localizedDescription;
}

std::string AppUpdaterController::lastUserFacingErrorText(
    const std::function<std::string(std::string_view)>& localize) const {
  if (lastUserFacingError.get().empty() || !userFacingError_) return lastUserFacingError.get();
  return updates::Updater::describe(*userFacingError_, localize);
}

void AppUpdaterController::requestUserInitiatedCheck() {
  userFacingError_.reset();
  lastUserFacingError = std::string();
  updater_->checkForUpdates();
}

void AppUpdaterController::setAutomaticChecks(bool on) { updater_->setAutomaticallyChecksForUpdates(on); }

void AppUpdaterController::evaluateMinimumBuildGate() {
  const int64_t build = currentBundleVersion();
  const int64_t minimum = minSupportedBuild.get();
  if (minimum >= 1 && build < minimum) {
    requiresForcedUpdate = true;
    return;
  }
  requiresForcedUpdate = criticalUpdateDismissedWithoutInstall.get();
}

void AppUpdaterController::refreshMinimumSupportedBuildPolicy() {
  const std::string url = policyURL();
  // The policy decides whether the application may be used: it is only ever taken from an https source.
  if (!url.starts_with("https://")) {
    logLine("policy.json fetch failed: not an https address: " + url);
    evaluateMinimumBuildGate();
    signalPolicyRefreshFinished.emit();
    return;
  }
  environment_.fetcher.get(url, [weak = weak_.weak()](updates::HttpResult answer) {
    if (AppUpdaterController* self = weak.get()) self->applyPolicyAnswer(answer);
  });
}

void AppUpdaterController::applyPolicyAnswer(const updates::HttpResult& answer) {
  if (!answer) {
    logLine("policy.json fetch failed: " + answer.error().message);
  } else if (answer->status < 200 || answer->status > 299) {
    logLine("policy.json HTTP " + std::to_string(answer->status));
  } else if (Result<int64_t, std::string> policy = decodePolicy(answer->body); !policy) {
    logLine("policy.json fetch failed: " + policy.error());
  } else {
    minSupportedBuild = std::max<int64_t>(0, policy.value());
    if (auto written = environment_.defaults.setInteger(kCachedMinSupportedBuildKey, minSupportedBuild.get()); !written.ok()) {
      logLine("could not cache the minimum build: " + written.message);
    }
  }
  evaluateMinimumBuildGate();
  signalPolicyRefreshFinished.emit();
}

void AppUpdaterController::updaterDidAbort(const updates::UpdateError& error) {
  if (error.domain == updates::kUpdaterErrorDomain && error.code == updates::UpdateErrorCode::noUpdateFound) return;
  showUserFacingError(error);
  logLine("aborted: " + error.localizedDescription);
}

void AppUpdaterController::updaterDidNotFindUpdate(const updates::UpdateError& error) {
  logLine("no update (" + error.localizedDescription + ")");
}

void AppUpdaterController::updaterDidFindValidUpdate(const updates::UpdateItem& item) {
  if (item.critical) logLine("critical update found " + item.displayVersion);
}

void AppUpdaterController::userDidMakeChoice(updates::UpdateChoice choice, const updates::UpdateItem& item) {
  if (choice == updates::UpdateChoice::install) return;  // the gate waits for the install to start
  if (item.critical) {
    criticalUpdateDismissedWithoutInstall = true;
    evaluateMinimumBuildGate();
  }
  if (choice == updates::UpdateChoice::skip) logLine("user skipped " + item.version);
}

void AppUpdaterController::updaterDidStartInstall(const updates::UpdateItem&) {
  criticalUpdateDismissedWithoutInstall = false;
  evaluateMinimumBuildGate();
}

void AppUpdaterController::updaterFailedToDownload(const updates::UpdateItem&, const updates::UpdateError& error) {
  showUserFacingError(error);
  logLine("download failed: " + error.localizedDescription);
}

}  // namespace kanvel

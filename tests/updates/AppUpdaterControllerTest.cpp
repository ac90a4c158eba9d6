#include "platform/time/FakeClock.h"
#include "platform/updates/SoupHttpFetcher.h"
#include "updates/AppUpdaterController.h"
#include "support/LoopbackHttpsServer.h"
#include "support/TempDir.h"
#include "UpdaterFakes.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>

using namespace kanvel;
using kanvel::testing::LoopbackHttpsServer;
using kanvel::testing::ScriptedUserDriver;
using kanvel::testing::TempDir;

namespace {

// One controller over a settings domain of its own, talking to the loopback server through a fetcher
// that trusts exactly the server's certificate.
struct Harness {
  explicit Harness(LoopbackHttpsServer& server, const std::string& build, std::optional<int64_t> cached = std::nullopt,
                   bool trustServer = true)
      : fetcher(trustServer ? server.certificatePath() : std::filesystem::path()) {
    defaults.setString(AppUpdaterController::kPolicyURLKey, server.url("/policy.json"));
    defaults.setString(AppUpdaterController::kFeedURLKey, server.url("/feed.json"));
    if (cached) defaults.setInteger(AppUpdaterController::kCachedMinSupportedBuildKey, *cached);
    controller.emplace(AppUpdaterController::Environment{defaults, fetcher, dialogs, clock, build});
  }

  // Runs the main loop until the policy refresh under way has applied its outcome.
  void refreshPolicy() {
    bool finished = false;
    sigc::connection done = controller->signalPolicyRefreshFinished.connect([&] { finished = true; });
    controller->refreshMinimumSupportedBuildPolicy();
    while (!finished) g_main_context_iteration(nullptr, TRUE);
    done.disconnect();
  }

  // Runs the main loop until the update cycle a user-initiated check started has ended.
  void checkForUpdates() {
    controller->requestUserInitiatedCheck();
    while (controller->updaterController().sessionInProgress()) g_main_context_iteration(nullptr, TRUE);
  }

  std::optional<int64_t> cache() const { return defaults.integer(AppUpdaterController::kCachedMinSupportedBuildKey); }

  TempDir dir;
  platform::DefaultsDomain defaults{"updates", dir.path()};
  updates::SoupHttpFetcher fetcher;
  ScriptedUserDriver dialogs;
  time::FakeClock clock;
  std::optional<AppUpdaterController> controller;
};

}  // namespace

// The running build is 10 and the cached minimum 20, so the gate is up from launch; each answer of
// the policy server either keeps the cache and the gate or replaces both.
TEST(AppUpdaterController, PolicyAnswersDecideCacheAndGate) {
  struct Case {
    unsigned status;
    const char* body;
    int64_t cache;
    bool gate;
  };
  const Case cases[] = {
      {304, "", 20, true},
      {500, R"({"min_supported_build": 1})", 20, true},
      {200, R"({"min_supported_build": 12.5})", 20, true},
      {200, R"({"min_supported_build": "12"})", 20, true},
      {200, R"({"min_supported_build": null})", 20, true},
      {200, R"({"min_supported_build": 12.0})", 20, true},
      {200, R"({"other": 3})", 20, true},
      {200, "not json", 20, true},
      {200, R"({"min_supported_build": 18446744073709551615})", 20, true},
      {200, R"({"min_supported_build": -3})", 0, false},
      {200, R"({"min_supported_build": 10, "note": "equal is enough"})", 10, false},
      {200, R"({"min_supported_build": 11})", 11, true},
  };
  LoopbackHttpsServer server;
  for (const Case& c : cases) {
    Harness harness(server, "10", 20);
    ASSERT_TRUE(harness.controller->requiresForcedUpdate.get()) << "a cached minimum applies before any request";
    server.answer("/policy.json", {c.status, c.body});
    harness.refreshPolicy();
    EXPECT_EQ(harness.cache(), c.cache) << c.status << " " << c.body;
    EXPECT_EQ(harness.controller->minSupportedBuild.get(), c.cache) << c.body;
    EXPECT_EQ(harness.controller->requiresForcedUpdate.get(), c.gate) << c.status << " " << c.body;
  }
}

// Without a cache, a failed refresh writes nothing; a minimum above the build raises the gate.
TEST(AppUpdaterController, NoCacheUntilAPolicyDecodes) {
  LoopbackHttpsServer server;
  Harness harness(server, "10");
  server.answer("/policy.json", {304, ""});
  harness.refreshPolicy();
  EXPECT_EQ(harness.cache(), std::nullopt);
  EXPECT_FALSE(harness.controller->requiresForcedUpdate.get());
  server.answer("/policy.json", {200, R"({"min_supported_build": 11})"});
  harness.refreshPolicy();
  EXPECT_EQ(harness.cache(), 11);
  EXPECT_TRUE(harness.controller->requiresForcedUpdate.get());
}

// The server's certificate is not in the system's trust store: a client that was not told to trust
// it refuses the connection, and the policy it would have served changes nothing.
TEST(AppUpdaterController, UntrustedServerIsAFetchFailure) {
  LoopbackHttpsServer server;
  server.answer("/policy.json", {200, R"({"min_supported_build": 99})"});
  Harness harness(server, "10", 5, /*trustServer=*/false);
  harness.refreshPolicy();
  EXPECT_EQ(server.requestCount("/policy.json"), 0);
  EXPECT_EQ(harness.cache(), 5);
  EXPECT_FALSE(harness.controller->requiresForcedUpdate.get());
}

// A dotted build number counts by its leading integer: build "12.3.4" satisfies a minimum of 12 and
// falls short of 13. Read as 0 it would be gated by any minimum.
TEST(AppUpdaterController, DottedBuildNumberCountsByItsLeadingInteger) {
  LoopbackHttpsServer server;
  Harness harness(server, "12.3.4");
  EXPECT_EQ(harness.controller->currentBundleVersion(), 12);
  server.answer("/policy.json", {200, R"({"min_supported_build": 12})"});
  harness.refreshPolicy();
  EXPECT_FALSE(harness.controller->requiresForcedUpdate.get());
  server.answer("/policy.json", {200, R"({"min_supported_build": 13})"});
  harness.refreshPolicy();
  EXPECT_TRUE(harness.controller->requiresForcedUpdate.get());
}

// A critical release the user skips or dismisses raises the gate. Choosing install lowers it only once
// the install has started (the release page reached the browser); a browser that cannot be asked leaves
// the gate up and says why.
TEST(AppUpdaterController, CriticalGateLiftsOnlyWhenTheInstallStarts) {
  LoopbackHttpsServer server;
  server.answer("/feed.json", {200, R"({"items": [{"version": "11", "displayVersion": "0.2.0", "critical": true,
                                        "releasePage": "https://example.org/kanvel/0.2.0"}]})"});
  Harness harness(server, "10");
  AppUpdaterController& controller = *harness.controller;

  harness.dialogs.nextChoice = updates::UpdateChoice::dismiss;
  harness.checkForUpdates();
  ASSERT_EQ(harness.dialogs.offered.size(), 1u);
  EXPECT_FALSE(harness.dialogs.lastShowedHistory);
  EXPECT_TRUE(controller.criticalUpdateDismissedWithoutInstall.get());
  EXPECT_TRUE(controller.requiresForcedUpdate.get());

  harness.dialogs.nextChoice = updates::UpdateChoice::install;
  harness.dialogs.browserOpens = false;
  harness.checkForUpdates();
  EXPECT_EQ(harness.dialogs.openedPages, std::vector<std::string>{"https://example.org/kanvel/0.2.0"});
  EXPECT_TRUE(controller.requiresForcedUpdate.get()) << "choosing install is not installing";
  EXPECT_FALSE(controller.lastUserFacingError.get().empty());

  harness.dialogs.browserOpens = true;
  harness.checkForUpdates();
  EXPECT_TRUE(controller.lastUserFacingError.get().empty());
  EXPECT_FALSE(controller.criticalUpdateDismissedWithoutInstall.get());
  EXPECT_FALSE(controller.requiresForcedUpdate.get());
}

// Skipping a release that is not critical leaves the gate alone; an install that starts does not
// lower a gate the minimum build still holds.
TEST(AppUpdaterController, OrdinaryReleasesAndMinimumGate) {
  LoopbackHttpsServer server;
  server.answer("/feed.json", {200, R"({"items": [{"version": "11", "releasePage": "https://example.org/r"}]})"});
  server.answer("/policy.json", {200, R"({"min_supported_build": 11})"});
  Harness harness(server, "10");
  harness.dialogs.nextChoice = updates::UpdateChoice::skip;
  harness.checkForUpdates();
  EXPECT_FALSE(harness.controller->requiresForcedUpdate.get());
  harness.refreshPolicy();
  harness.dialogs.nextChoice = updates::UpdateChoice::install;
  harness.checkForUpdates();
  EXPECT_EQ(harness.dialogs.openedPages.size(), 1u);
  EXPECT_TRUE(harness.controller->requiresForcedUpdate.get());
}

// Up to date: the framework's "no update found" is no error for the user; an unreachable feed is.
TEST(AppUpdaterController, UserFacingErrorsFromTheUpdateCycle) {
  LoopbackHttpsServer server;
  server.answer("/feed.json", {200, R"({"items": [{"version": "10", "releasePage": "https://example.org/r"}]})"});
  Harness harness(server, "10");
  harness.checkForUpdates();
  EXPECT_EQ(harness.dialogs.upToDateShown, 1);
  EXPECT_TRUE(harness.controller->lastUserFacingError.get().empty());
  server.answer("/feed.json", {503, ""});
  harness.checkForUpdates();
  EXPECT_EQ(harness.dialogs.errors.size(), 1u);
  EXPECT_EQ(harness.controller->lastUserFacingError.get(), harness.dialogs.errors.front());
}

// Starting twice starts the updater once but fetches the policy twice; the automatic-check flag
// follows the last call.
TEST(AppUpdaterController, StartAfterOnboardingTwice) {
  LoopbackHttpsServer server;
  server.answer("/policy.json", {200, R"({"min_supported_build": 1})"});
  Harness harness(server, "10");
  bool finished = false;
  harness.controller->signalPolicyRefreshFinished.connect([&] { finished = true; });
  harness.controller->startAfterOnboarding(true);
  while (!finished) g_main_context_iteration(nullptr, TRUE);
  finished = false;
  harness.controller->startAfterOnboarding(false);
  while (!finished) g_main_context_iteration(nullptr, TRUE);
  EXPECT_TRUE(harness.controller->hasStarted());
  EXPECT_FALSE(harness.controller->updaterController().automaticallyChecksForUpdates());
  EXPECT_EQ(server.requestCount("/policy.json"), 2);
}

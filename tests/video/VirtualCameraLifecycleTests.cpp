// The camera extension's phase and its install, reinstall and removal as the routing manager runs
// them over an installer that answers in place of the system.
#include "video/VirtualCameraManager.h"

#include "FakeCameraExtensionInstaller.h"
#include "platform/time/FakeClock.h"
#include "settings/L10n.h"
#include "support/TempDir.h"
#include "video/CameraExtensionInstaller.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kanvel {
namespace {

using Phase = VirtualCameraManager::ExtensionPhase;
using Route = VirtualCameraManager::OutputRoute;
using Status = CameraExtensionStatus;
using Strings = std::vector<std::string>;

struct IdleSink final : FrameSinkPort {
  void start(StartDone done) override { done(SinkStart{true, {ServiceReply::described, std::nullopt, ""}}); }
  void stop() override {}
  bool readyForFrame() const override { return false; }
  bool isStreaming() const override { return false; }
  bool enqueueRGBA(std::span<const uint8_t>, int64_t, int64_t, bool, bool) override { return false; }
  bool enqueueJPEG(std::span<const uint8_t>, bool) override { return false; }
};

struct IdleSender final : FrameSenderPort {
  std::string preferredName() const override { return "out"; }
  void start(const std::string&) override {}
  void stop() override {}
  std::optional<std::string> lastError() const override { return std::nullopt; }
  bool sendRGBA(const FrameBytes&, int64_t, int64_t, bool, bool) override { return false; }
};

// An executable file where the application expects the extension.
std::filesystem::path placeExtension(const testing::TempDir& folder) {
  const auto path = folder / "kanvel-camera-extension";
  std::ofstream(path) << "#!/bin/sh\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

std::string text(const char* key) { return L10n::t(key); }

struct Lifecycle {
  explicit Lifecycle(CameraExtensionInstallerPort& installer, bool extensionPresent = true)
      : manager({sink, ndi, syphon}, {installer, extensionPresent ? placeExtension(folder) : folder / "kanvel-camera-extension"},
                clock) {
    manager.bindRestartPrompt([this] { ++restartPrompts; });
    manager.bindExtensionSettingsOpener([this] { ++settingsOpened; });
  }
  testing::TempDir folder;
  time::FakeClock clock;
  IdleSink sink;
  IdleSender ndi, syphon;
  VirtualCameraManager manager;
  int restartPrompts = 0;
  int settingsOpened = 0;
};

TEST(VirtualCameraLifecycle, RefreshMapsTheStatusOntoPhaseErrorAndSinkFlag) {
  const std::string reboot = text("settings.vcam.needs_reboot");
  struct Case {
    Status status;
    std::optional<std::string> errorBefore;
    Phase phase;
    std::optional<std::string> error;
    bool sinkRunning;  // true before every refresh
  };
  const Case cases[] = {
      {{false, true, false}, "earlier", Phase::awaitingApproval, "earlier", true},
      {{true, false, false}, "earlier", Phase::installed, "earlier", true},
      {{true, false, true}, std::nullopt, Phase::installed, reboot, true},
      {{true, false, true}, "earlier", Phase::installed, "earlier", true},
      {{false, false, true}, "earlier", Phase::needsReboot, reboot, false},
      {{false, false, false}, "earlier", Phase::notInstalled, "earlier", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.status.isInstalled << c.status.isAwaitingApproval << c.status.isUninstallPending);
    testing::FakeCameraExtensionInstaller installer;
    installer.current = c.status;
    Lifecycle life(installer);
    life.manager.lastError = c.errorBefore;
    life.manager.isSinkRunning = true;
    bool done = false;
    life.manager.refreshStatus([&] {
      done = true;
      EXPECT_EQ(life.manager.extensionPhase.get(), c.phase);
    });
    EXPECT_TRUE(done);
    EXPECT_EQ(life.manager.extensionPhase.get(), c.phase);
    EXPECT_EQ(life.manager.lastError.get(), c.error);
    EXPECT_EQ(life.manager.isSinkRunning.get(), c.sinkRunning);
  }
}

TEST(VirtualCameraLifecycle, InstallByPhaseExtensionPlaceAndAnswer) {
  const std::string reboot = text("settings.vcam.needs_reboot");
  const std::string notBeside = text("settings.vcam.must_be_in_applications");
  struct Case {
    const char* name;
    bool extensionPresent;
    Status before;
    bool promptRestart;
    std::optional<CameraExtensionError> failure;
    Status afterInstall;
    Strings requests;
    int prompts;
    std::optional<std::string> error;
    Phase phase;
  };
  const CameraExtensionError refused{"kanvel.CameraExtension", 1, "the service manager refused the unit"};
  const CameraExtensionError placement{"kanvel.CameraExtension", 1, "Extension is not inside an Application folder"};
  const Case cases[] = {
      {"extension missing", false, {}, true, {}, {true, false, false}, {"status"}, 0, notBeside, Phase::notInstalled},
      {"removal pending", true, {false, false, true}, false, {}, {}, {"status"}, 1, reboot, Phase::needsReboot},
      {"installed, no prompt", true, {true, false, false}, false, {}, {}, {"status"}, 0, std::nullopt, Phase::installed},
      {"installed, prompt", true, {true, false, false}, true, {}, {}, {"status"}, 0, std::nullopt, Phase::installed},
      {"first install", true, {}, false, {}, {true, false, false}, {"status", "install", "status"}, 0, std::nullopt, Phase::installed},
      {"approval asked", true, {}, true, {}, {false, true, false}, {"status", "install", "status"}, 0, std::nullopt, Phase::awaitingApproval},
      {"activated but gone", true, {}, true, {}, {}, {"status", "install", "status"}, 0, std::nullopt, Phase::notInstalled},
      {"again while awaiting", true, {false, true, false}, false, {}, {true, false, false}, {"status", "install", "status"}, 0, std::nullopt, Phase::installed},
      {"refused", true, {}, true, refused, {}, {"status", "install", "status"}, 0, refused.message, Phase::notInstalled},
      {"refused for its place", true, {}, true, placement, {}, {"status", "install", "status"}, 0, notBeside, Phase::notInstalled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeCameraExtensionInstaller installer;
    installer.current = c.before;
    installer.afterInstall = c.afterInstall;
    installer.installFailure = c.failure;
    Lifecycle life(installer, c.extensionPresent);
    life.manager.lastError = std::string("stale");
    bool done = false;
    life.manager.install(c.promptRestart, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(installer.requests, c.requests);
    EXPECT_EQ(life.restartPrompts, c.prompts);
    EXPECT_EQ(life.manager.lastError.get(), c.error);
    EXPECT_EQ(life.manager.extensionPhase.get(), c.phase);
  }
}

TEST(VirtualCameraLifecycle, ReinstallTurnsTheCameraOffThenRemovesAndActivates) {
  testing::FakeCameraExtensionInstaller installer;
  installer.current = {true, false, false};
  Lifecycle life(installer);
  life.manager.applyOutputRoute(Route::virtualCamera);
  std::vector<Route> routeAtRequest;
  installer.onRequest = [&](const std::string&) { routeAtRequest.push_back(life.manager.outputRoute.get()); };
  life.manager.reinstall();
  EXPECT_EQ(installer.requests, (Strings{"uninstall", "install", "status"}));
  EXPECT_EQ(routeAtRequest, (std::vector<Route>{Route::off, Route::off, Route::off}));
  EXPECT_EQ(life.restartPrompts, 0) << "the new service runs at once: nothing waits for a restart";
  EXPECT_EQ(life.manager.extensionPhase.get(), Phase::installed);
}

TEST(VirtualCameraLifecycle, ReinstallGoesOnAfterAFailedRemovalAndReportsAFailedActivation) {
  struct Case {
    std::optional<CameraExtensionError> uninstallFailure, installFailure;
    int prompts;
    std::optional<std::string> error;
  };
  const CameraExtensionError timeout = CameraExtensionInstaller::timeoutError("uninstall");
  const CameraExtensionError refused{"kanvel.CameraExtension", 1, "no user session"};
  for (const Case& c : {Case{timeout, std::nullopt, 0, std::nullopt}, Case{std::nullopt, refused, 0, refused.message}}) {
    testing::FakeCameraExtensionInstaller installer;
    installer.uninstallFailure = c.uninstallFailure;
    installer.installFailure = c.installFailure;
    Lifecycle life(installer);
    life.manager.reinstall();
    EXPECT_EQ(installer.requests, (Strings{"uninstall", "install", "status"}));
    EXPECT_EQ(life.restartPrompts, c.prompts);
    EXPECT_EQ(life.manager.lastError.get(), c.error);
  }
}

TEST(VirtualCameraLifecycle, ReinstallWithoutTheExtensionBesideSubmitsNothing) {
  testing::FakeCameraExtensionInstaller installer;
  Lifecycle life(installer, false);
  life.manager.applyOutputRoute(Route::virtualCamera);
  life.manager.reinstall();
  EXPECT_EQ(life.manager.outputRoute.get(), Route::off);
  EXPECT_EQ(installer.requests, (Strings{"status"}));
  EXPECT_EQ(life.manager.lastError.get(), text("settings.vcam.must_be_in_applications"));
}

// The service runs as this user: one that someone else could have replaced is not submitted, and the
// settings say which file, why, and the command that allows it.
TEST(VirtualCameraLifecycle, AnExtensionTheTrustRuleRefusesIsNotSubmitted) {
  L10n::setOverrideLocale("en");
  testing::FakeCameraExtensionInstaller installer;
  testing::TempDir root;
  const std::filesystem::path open = std::filesystem::canonical(root.path()) / "open";
  std::filesystem::create_directories(open);
  ::chmod(open.c_str(), 0775);
  const auto program = open / "kanvel-camera-extension";
  std::ofstream(program) << "#!/bin/sh\n";
  ::chmod(program.c_str(), 0755);
  time::FakeClock clock;
  IdleSink sink;
  IdleSender ndi, syphon;
  VirtualCameraManager manager({sink, ndi, syphon}, {installer, program}, clock);
  manager.install(false);
  EXPECT_EQ(installer.requests, (Strings{"status"}));
  const std::string error = manager.lastError.get().value_or("");
  EXPECT_NE(error.find(program.string()), std::string::npos) << error;
  EXPECT_NE(error.find("chmod go-w " + open.string()), std::string::npos) << error;
  ::chmod(open.c_str(), 0755);
  L10n::setOverrideLocale(std::nullopt);
}

TEST(VirtualCameraLifecycle, UninstallTurnsTheCameraOffFirstAndNeedsNoExtensionBeside) {
  testing::FakeCameraExtensionInstaller installer;
  installer.current = {true, false, false};
  Lifecycle life(installer, false);
  life.manager.applyOutputRoute(Route::virtualCamera);
  Route routeAtRemoval = Route::virtualCamera;
  installer.onRequest = [&](const std::string& request) {
    if (request == "uninstall") routeAtRemoval = life.manager.outputRoute.get();
  };
  life.manager.uninstall();
  EXPECT_EQ(routeAtRemoval, Route::off);
  EXPECT_EQ(installer.requests, (Strings{"uninstall", "status"}));
  EXPECT_EQ(life.manager.extensionPhase.get(), Phase::notInstalled);
  EXPECT_EQ(life.restartPrompts, 0);
}

TEST(VirtualCameraLifecycle, AFailedUninstallShowsTheErrorsOwnText) {
  testing::FakeCameraExtensionInstaller installer;
  installer.current = {true, false, false};
  installer.uninstallFailure = CameraExtensionError{"kanvel.CameraExtension", 1, "application unit is busy"};
  Lifecycle life(installer);
  life.manager.uninstall();
  EXPECT_EQ(life.manager.lastError.get(), std::optional<std::string>("application unit is busy"));
  EXPECT_EQ(life.manager.extensionPhase.get(), Phase::installed);
}

TEST(VirtualCameraLifecycle, ReadinessForTheAvatarStudioByPhaseAndFlags) {
  struct Case {
    Status status;
    bool installIfNeeded, openSettingsIfAwaiting;
    Strings requests;
    int prompts, settingsOpened;
    Phase result;
  };
  const Case cases[] = {
      {{false, true, false}, true, false, {"status"}, 0, 0, Phase::awaitingApproval},
      {{false, true, false}, false, true, {"status"}, 0, 1, Phase::awaitingApproval},
      {{}, true, false, {"status", "status", "install", "status"}, 0, 0, Phase::installed},
      {{}, false, true, {"status"}, 0, 0, Phase::notInstalled},
      {{true, false, false}, true, true, {"status"}, 0, 0, Phase::installed},
      {{false, false, true}, true, false, {"status"}, 1, 0, Phase::needsReboot},
      {{false, false, true}, false, true, {"status"}, 0, 0, Phase::needsReboot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.result) << c.installIfNeeded << c.openSettingsIfAwaiting);
    testing::FakeCameraExtensionInstaller installer;
    installer.current = c.status;
    Lifecycle life(installer);
    std::optional<Phase> result;
    life.manager.ensureReadyForAvatarStudio(c.installIfNeeded, c.openSettingsIfAwaiting, [&](Phase p) { result = p; });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(installer.requests, c.requests);
    EXPECT_EQ(life.restartPrompts, c.prompts);
    EXPECT_EQ(life.settingsOpened, c.settingsOpened);
  }
}

// The real installer over a system that answers the status queries but never an activation or a
// removal: the caller hears of it after 45 seconds on the installer's clock.
TEST(VirtualCameraLifecycle, AnUnansweredRequestEndsWithTheTimeLimitText) {
  struct SilentSystem final : sysext::ExtensionManager {
    std::vector<std::pair<sysext::RequestID, sysext::RequestKind>> submitted;
    sysext::RequestDelegate* delegate = nullptr;
    void submit(sysext::RequestID id, sysext::RequestKind kind, sysext::RequestDelegate& d) override {
      submitted.emplace_back(id, kind);
      delegate = &d;
    }
    // Answers every properties request still open with an empty list.
    void answerProperties(size_t& answered) {
      for (; answered < submitted.size(); ++answered) {
        if (submitted[answered].second == sysext::RequestKind::properties) delegate->requestFoundProperties(submitted[answered].first, {});
      }
    }
  };
  struct Case {
    const char* label;
    std::function<void(VirtualCameraManager&, VirtualCameraManager::Done)> run;
  };
  for (const Case& c : {Case{"install", [](auto& m, auto done) { m.install(false, done); }},
                        Case{"uninstall", [](auto& m, auto done) { m.uninstall(done); }}}) {
    SCOPED_TRACE(c.label);
    time::FakeClock clock;
    SilentSystem system;
    CameraExtensionInstaller installer(system, clock);
    Lifecycle life(installer);
    bool done = false;
    size_t answered = 0;
    c.run(life.manager, [&] { done = true; });
    system.answerProperties(answered);
    clock.advance(time::Seconds(44.5));
    system.answerProperties(answered);
    EXPECT_FALSE(done);
    clock.advance(time::Seconds(1));
    system.answerProperties(answered);
    ASSERT_TRUE(done);
    EXPECT_EQ(life.manager.lastError.get(),
              std::optional<std::string>(std::string("Camera extension ") + c.label +
                                         " timed out. If uninstall is pending, restart your computer and try again."));
    EXPECT_EQ(life.manager.extensionPhase.get(), Phase::notInstalled);
  }
}

// An activation takes effect at once here, so the restart prompt that follows an install or a
// reinstall elsewhere would say something false; it shows while a removal waits for a restart.
TEST(VirtualCameraLifecycle, TheRestartPromptShowsOnlyWhileARestartIsPending) {
  struct Case {
    const char* name;
    Status status;
    int prompts;
  };
  for (const Case& c : {Case{"installed", {true, false, false}, 0}, Case{"not installed", {}, 0},
                        Case{"awaiting approval", {false, true, false}, 0}, Case{"removal pending", {false, false, true}, 1}}) {
    SCOPED_TRACE(c.name);
    testing::FakeCameraExtensionInstaller installer;
    installer.current = c.status;
    Lifecycle life(installer);
    life.manager.refreshStatus();
    life.manager.presentRestartIfNeeded();
    EXPECT_EQ(life.restartPrompts, c.prompts);
  }
}

// Two main windows bind the prompts in turn; closing the one that no longer holds them must not
// clear the other's.
TEST(VirtualCameraLifecycle, AnOwnersUnbindClearsOnlyItsOwnPrompts) {
  testing::FakeCameraExtensionInstaller installer;
  Lifecycle life(installer);
  int first = 0, second = 0;
  const int firstWindow = 0, secondWindow = 0;
  life.manager.bindExtensionSettingsOpener([&] { ++first; }, &firstWindow);
  life.manager.bindExtensionSettingsOpener([&] { ++second; }, &secondWindow);
  life.manager.unbindPrompts(&firstWindow);
  life.manager.openExtensionSettings();
  EXPECT_EQ(second, 1);
  life.manager.unbindPrompts(&secondWindow);
  life.manager.openExtensionSettings();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace kanvel

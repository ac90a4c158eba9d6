/*
 * Builds a real SettingsWindow whose camera, tracker, updater dialogs, fetcher, clock and crash
 * reporter are test doubles, with its stores in temporary folders. The window is created at the
 * first call of window(), so a test sets preferences, devices and failures before that call to
 * have them in place from the start. Members are declared so that what the window refers to is
 * built before it and destroyed after it.
 */
#pragma once

// The settings window over fakes of everything it drives, as the window tests and the style test
// build it.
#include "PreferencesFixture.h"
#include "VideoOutputFakes.h"
#include "crashreporting/RecordingCrashReporter.h"
#include "platform/time/FakeClock.h"
#include "preferences/SettingsWindow.h"
#include "settings/L10n.h"
#include "support/TempDir.h"
#include "updates/UpdaterFakes.h"

#include <gtkmm.h>
#include <memory>
#include <optional>

namespace kanvel::testing {

// One application serves the whole process, created at the first call. NON_UNIQUE keeps test
// processes running side by side from handing over to each other, and registration must come
// before windows are added.
inline const Glib::RefPtr<Gtk::Application>& application() {
  static const Glib::RefPtr<Gtk::Application> created = [] {
    auto app = Gtk::Application::create("com.tessaforge.kanvel.test.preferences", Gio::Application::Flags::NON_UNIQUE);
    app->register_application();
    return app;
  }();
  return created;
}

// Handles what is ready now and returns without blocking; it does not wait for a timer or frame
// that is not yet due.
inline void runPending() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

struct WindowFixture {
  WindowFixture() : updaterDefaults("u", f.dir.path()) {
    application();
    environment.bundle = CrashReportingBootstrap::BundleInfo{"1.0", "1", std::nullopt};
    environment.configDirectory = f.dir / "config";
    environment.reporter = &reporter;
    // Built here and not in the initialiser list because the environment has to be filled in
    // first.
    crashReporting.emplace(environment);
    updater.emplace(AppUpdaterController::Environment{updaterDefaults, fetcher, dialogs, clock, "100"});
  }

  // Later calls return the same window, already presented and with its first events handled.
  SettingsWindow& window() {
    if (!window_) {
      window_ = std::make_unique<SettingsWindow>(SettingsWindow::Objects{
          f.preferences, tracker,
          [this]() -> std::unique_ptr<CameraPaneTarget> {
            auto target = std::make_unique<FakeCameraTarget>();
            target->devices = devices;
            if (!devices.empty()) target->cameraDeviceID = devices.front().uniqueID;  // the camera's own pick
            // The window owns the target; this pointer only lets a test look at it and is valid
            // while the window keeps that target.
            camera = target.get();
            return target;
          },
          tuning, meterStore, *updater, *crashReporting, [this](Gtk::Window&) { ++licensesShown; }, video.vcam, ndi,
          syphon, backgrounds, vts, ifacial, vmc, clock});
      application()->add_window(*window_);
      window_->present();
      runPending();
    }
    return *window_;
  }

  // Runs before the members are destroyed: the shared application lives on and must let go of the
  // window first. A locale set by the test is cleared too.
  ~WindowFixture() {
    if (window_) application()->remove_window(*window_);
    L10n::setOverrideLocale(std::nullopt);
  }

  // Comes first because the members below use its folder and its defaults domain.
  PreferencesFixture f;
  platform::DefaultsDomain updaterDefaults;
  RecordingCrashReporter reporter;
  CrashReportingBootstrap::Environment environment;
  std::optional<CrashReporting> crashReporting;
  QueuedFetcher fetcher;
  ScriptedUserDriver dialogs;
  time::FakeClock clock;
  std::optional<AppUpdaterController> updater;
  FakeSnapshotSource tracker;
  TrackingTuningEngine tuning{f.domain};
  PanelLiveMeterStore meterStore;
  std::vector<CameraDeviceInfo> devices;
  // Null until the window asks for its camera target.
  FakeCameraTarget* camera = nullptr;
  int licensesShown = 0;
  VideoOutputs video;
  // No runtime in either place, so NDI says why it cannot start and where it looked.
  NDISender ndi{NDISender::Options{{f.dir / "usr/lib/libndi.so.6", f.dir / "opt/ndi/lib/libndi.so.6"}, 0}};
  // The frame server's socket lives in the short runtime folder, whatever the build tree's depth.
  kanvel::testing::TempDir sockets{kanvel::testing::TempDir::runtimeBase()};
  SyphonSender syphon{SyphonSender::Options{sockets / "share"}};
  BackgroundAssetStore backgrounds{f.domain, f.dir / "user"};
  vts::VTubeStudioClient vts{f.domain, KeychainSecretStore(), clock};
  IFacialMocapUDPSender ifacial{f.domain};
  VMCProtocolSender vmc{f.domain};
  // Declared last so that it is destroyed first, while the objects it holds references to still
  // exist.
  std::unique_ptr<SettingsWindow> window_;
};

}  // namespace kanvel::testing

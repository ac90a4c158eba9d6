#include "platform/cmio/CameraDevice.h"
#include "platform/cmio/CameraMessage.h"
#include "VideoOutputFakes.h"
#include "WizardFixture.h"
#include "preferences/ModeWizardView.h"
#include "video/NDISender.h"
#include "settings/CrashReporting.h"
#include "settings/L10n.h"
#include "shell/KanvelTheme.h"
#include "shell/WidgetRender.h"

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>

using namespace kanvel;
using Phase = VirtualCameraManager::ExtensionPhase;

namespace {

const Glib::RefPtr<Gtk::Application>& application() {
  static const Glib::RefPtr<Gtk::Application> app = [] {
    auto created = Gtk::Application::create("com.tessaforge.kanvel.test.wizard", Gio::Application::Flags::NON_UNIQUE);
    created->register_application();
    return created;
  }();
  return app;
}

void settle() {
  // A few frames let the stack's slide finish and the labels reflow.
  for (int frame = 0; frame < 3; ++frame) {
    bool ticked = false;
    auto timeout = Glib::signal_timeout().connect([&ticked] { ticked = true; return false; }, 200);
    while (!ticked) g_main_context_iteration(nullptr, TRUE);
  }
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Saves what the sheet shows as a PNG, names it in the log, and answers its size.
std::pair<int, int> screenshot(Gtk::Window& sheet, const std::string& name) {
  settle();
  Gtk::Widget& content = *sheet.get_child();
  const int width = content.get_width();
  const int height = content.get_height();
  // The window's own paintable, clipped to its content: the content's paintable is drawn from its
  // bounds' origin, which a client-side decoration shifts.
  GdkPaintable* paintable = gtk_widget_paintable_new(GTK_WIDGET(sheet.gobj()));
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(sheet.gobj()));
  GdkTexture* texture = kanvel::testing::renderFreshTexture(renderer, node, nullptr);
  const char* configured = std::getenv("KANVEL_WIZARD_SHOTS_DIR");
  const std::filesystem::path folder = configured ? configured : std::filesystem::path(g_get_user_cache_dir()) / "wizard-shots";
  std::filesystem::create_directories(folder);
  const auto png = folder / (name + ".png");
  EXPECT_TRUE(gdk_texture_save_to_png(texture, png.c_str()));
  std::cout << "screenshot " << name << ": " << png.string() << std::endl;
  g_object_unref(texture);
  gsk_render_node_unref(node);
  g_object_unref(paintable);
  return {width, height};
}

// Whether a label on screen (mapped: on the page shown) reads `text`.
bool labelShown(Gtk::Widget& root, const std::string& text) {
  settle();
  std::function<bool(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_mapped() && label->get_text() == Glib::ustring(text)) return true;
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
      if (walk(*child)) return true;
    }
    return false;
  };
  return walk(root);
}

// Whether an image on screen shows the named icon.
bool iconShown(Gtk::Widget& root, const char* name) {
  settle();
  std::function<bool(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
    if (auto* image = dynamic_cast<Gtk::Image*>(&widget); image && image->get_mapped() && image->get_icon_name() == Glib::ustring(name)) {
      return true;
    }
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
      if (walk(*child)) return true;
    }
    return false;
  };
  return walk(root);
}

struct Sheet {
  // `read`: what the page reads of the outputs; `outputs` below when none is given.
  explicit Sheet(kanvel::testing::WizardFixture& f, bool isFirstRun, ModeWizardPorts ports = {},
                 std::function<WizardOutputState()> read = {}) {
    application()->add_window(parent);
    parent.set_default_size(800, 600);
    parent.present();
    if (!read) read = [this] { return outputs; };
    view = std::make_unique<ModeWizardView>(parent, *f.preferences, isFirstRun, [this](AppUseMode mode) { finished = mode; },
                                            std::move(ports), std::move(read), CrashReporting::shared().reportsDirectory());
    view->present();
  }
  ~Sheet() {
    view->hide();
    parent.hide();
    settle();
  }
  Gtk::Window parent;
  std::unique_ptr<ModeWizardView> view;
  WizardOutputState outputs;
  std::optional<AppUseMode> finished;
};

}  // namespace

class ModeWizardViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    KanvelTheme::install();
    L10n::setOverrideLocale("en");
  }
};

TEST_F(ModeWizardViewTest, FirstRunShowsEveryStepAndRefusesToClose) {
  kanvel::testing::WizardFixture f({{"app.useMode", ""}, {"preview.visualizationMode", "2D Overlay"}});
  ModeWizardPorts ports;
  ports.cameraAccess = [] { return CameraAccessState::denied; };
  ports.runsFromInstallLocation = [] { return false; };
  Sheet sheet(f, true, ports);
  ModeWizardModel& model = sheet.view->model();

  EXPECT_EQ(screenshot(*sheet.view, "1-disclaimer"), std::make_pair(560, 460));
  sheet.view->close();  // the window manager's close button, or Escape
  settle();
  EXPECT_TRUE(sheet.view->get_visible());

  model.setAcceptedDisclaimer(true);
  screenshot(*sheet.view, "1b-disclaimer-accepted");
  model.advance();
  screenshot(*sheet.view, "2-crash-reports");
  model.advance();
  screenshot(*sheet.view, "3-setup-warnings");
  model.advance();
  screenshot(*sheet.view, "4-choose-none");
  model.select(AppUseMode::avatarStudio);
  screenshot(*sheet.view, "4b-choose-avatar");
  model.advance();
  screenshot(*sheet.view, "5-configure-avatar");
  sheet.outputs.extensionPhase = Phase::notInstalled;
  sheet.outputs.lastError = "The camera service could not be started.";
  model.advance();
  EXPECT_EQ(screenshot(*sheet.view, "6-done-vcam-not-installed"), std::make_pair(560, 460));
  sheet.view->close();
  settle();
  EXPECT_TRUE(sheet.view->get_visible());

  model.advance();
  settle();
  EXPECT_EQ(sheet.finished, AppUseMode::avatarStudio);
  EXPECT_FALSE(sheet.view->get_visible());
}

TEST_F(ModeWizardViewTest, ChangeOfModeStepsAndReadinessStates) {
  kanvel::testing::WizardFixture f({{"onboarding.acceptedPrivateAPI", true}, {"app.useMode", "avatarStudio"}});
  ModeWizardPorts ports;
  ports.cameraAccess = [] { return CameraAccessState::authorized; };
  ports.runsFromInstallLocation = [] { return true; };
  Sheet sheet(f, false, ports);
  ModeWizardModel& model = sheet.view->model();
  screenshot(*sheet.view, "7-change-choose");
  model.select(AppUseMode::faceLink);
  model.advance();
  screenshot(*sheet.view, "8-configure-face-link-warning");
  model.advance();
  screenshot(*sheet.view, "9-done-face-link");
  model.back();
  model.back();
  model.select(AppUseMode::avatarStudio);
  model.advance();
  model.setDraftDestination(AvatarVideoDestination::ndi);
  sheet.outputs.ndiUnavailableHeadline = NDISender::unavailableHeadline(NDISender::Unavailability{});
  sheet.outputs.ndiUnavailableDetail = NDISender::unavailableDetail(NDISender::candidateLibraryPaths());
  sheet.view->refreshOutputs();
  EXPECT_EQ(screenshot(*sheet.view, "9b-configure-ndi-missing"), std::make_pair(560, 460));
  model.advance();
  EXPECT_EQ(screenshot(*sheet.view, "10-done-ndi-missing"), std::make_pair(560, 460));
  sheet.outputs = {sheet.outputs.extensionPhase, sheet.outputs.lastError, true, false, "", ""};
  sheet.view->refreshOutputs();
  screenshot(*sheet.view, "11-done-ndi-ready");
  model.back();
  model.setDraftDestination(AvatarVideoDestination::syphon);
  model.advance();
  screenshot(*sheet.view, "12-done-sharing-unavailable");
  model.back();
  model.setDraftDestination(AvatarVideoDestination::virtualCamera);
  sheet.outputs.extensionPhase = Phase::needsReboot;
  model.advance();
  screenshot(*sheet.view, "13-done-vcam-reboot");

  // The selection equals the stored mode: the sheet may be closed, and closing stores nothing.
  f.takeWrites();
  sheet.view->close();
  settle();
  EXPECT_FALSE(sheet.view->get_visible());
  EXPECT_TRUE(f.takeWrites().empty());
  EXPECT_FALSE(sheet.finished);
}

// The last page sets the camera service up by itself and says so while it runs, then shows the
// outcome: the service running, or the reason it is not, with the button to try again. In both
// languages, with screenshots.
TEST_F(ModeWizardViewTest, TheDonePageSetsTheCameraServiceUpAndShowsTheOutcome) {
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    for (const bool succeeds : {true, false}) {
      kanvel::testing::WizardFixture f({{"onboarding.acceptedPrivateAPI", true}, {"app.useMode", "avatarStudio"}});
      // After the fixture: its preferences apply their own language setting.
      L10n::setOverrideLocale(std::string(language));
      std::function<void()> finishSetUp;
      ModeWizardPorts ports;
      ports.cameraAccess = [] { return CameraAccessState::authorized; };
      ports.runsFromInstallLocation = [] { return true; };
      ports.ensureExtensionReady = [&](std::function<void()> done) { finishSetUp = std::move(done); };
      Sheet sheet(f, false, ports);
      ModeWizardModel& model = sheet.view->model();
      sheet.outputs.extensionPhase = Phase::unknown;
      model.advance();
      model.advance();
      ASSERT_TRUE(finishSetUp) << "the page did not start the set-up";
      const std::string prefix = std::string("14-done-vcam-") + language;
      if (succeeds) screenshot(*sheet.view, prefix + "-setting-up");
      EXPECT_TRUE(labelShown(*sheet.view, L10n::t("use_mode.wizard.vcam_setting_up")));
      EXPECT_FALSE(labelShown(*sheet.view, L10n::t("banner.vcam.not_installed")));

      const std::string failure = L10n::t("settings.vcam.must_be_in_applications");
      sheet.outputs.extensionPhase = succeeds ? Phase::installed : Phase::notInstalled;
      if (succeeds) sheet.outputs.cameraVisibility = CameraVisibility::seen;
      if (!succeeds) sheet.outputs.lastError = failure;
      finishSetUp();
      sheet.view->refreshOutputs();
      screenshot(*sheet.view, prefix + (succeeds ? "-running" : "-failed"));
      if (succeeds) {
        EXPECT_TRUE(labelShown(*sheet.view, L10n::t("use_mode.wizard.vcam_ready")));
        EXPECT_TRUE(labelShown(*sheet.view, L10n::t("settings.vcam.pipewire_clients"))) << "which applications need telling";
        EXPECT_TRUE(labelShown(*sheet.view, L10n::t("use_mode.wizard.done_title")));
        EXPECT_TRUE(iconShown(*sheet.view, "emblem-ok-symbolic"));
      } else {
        EXPECT_TRUE(labelShown(*sheet.view, L10n::t("banner.vcam.not_installed")));
        EXPECT_TRUE(labelShown(*sheet.view, failure));
      }
    }
  }
  L10n::setOverrideLocale("en");
}

// Without PipeWire in the session the camera service, just set up, answers only a moment later, and
// then that no application sees its camera. The last page reads what the routing manager learns and
// ends on the row the main window's banner shows, naming what is missing and how to start it, never
// on "installed" alone. In both languages, with screenshots.
TEST_F(ModeWizardViewTest, WithoutPipeWireTheLastPageSaysWhatIsMissing) {
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    kanvel::testing::WizardFixture f({{"onboarding.acceptedPrivateAPI", true}, {"app.useMode", "avatarStudio"}});
    L10n::setOverrideLocale(std::string(language));
    kanvel::testing::VideoOutputs video;
    video.sink.probeAnswers = {std::nullopt,
                               CameraReach::fromDescription(0, "not on PipeWire: no PipeWire daemon answers; no v4l2loopback device")};
    ModeWizardPorts ports;
    ports.cameraAccess = [] { return CameraAccessState::authorized; };
    ports.runsFromInstallLocation = [] { return true; };
    // An activation that worked ends with a status refresh, which finds the service installed.
    ports.ensureExtensionReady = [&video](std::function<void()> done) {
      video.installer.current = video.installer.afterInstall;
      video.vcam.refreshStatus(std::move(done));
    };
    auto read = [&video] {
      WizardOutputState state;
      state.extensionPhase = video.vcam.extensionPhase.get();
      state.lastError = video.vcam.lastError.get();
      state.cameraVisibility = video.vcam.cameraVisibility.get();
      state.serviceAnswer = video.vcam.serviceAnswer.get();
      state.cameraReach = video.vcam.currentReach();
      return state;
    };
    Sheet sheet(f, false, ports, read);
    ModeWizardModel& model = sheet.view->model();
    model.advance();
    model.advance();
    // The service has not answered yet: the page checks, and claims neither "Ready" nor "installed".
    sheet.view->refreshOutputs();
    screenshot(*sheet.view, std::string("15-done-vcam-checking-") + language);
    EXPECT_TRUE(labelShown(*sheet.view, L10n::t("use_mode.wizard.vcam_checking")));
    EXPECT_TRUE(labelShown(*sheet.view, L10n::t("use_mode.wizard.done_title_checking")));
    EXPECT_FALSE(labelShown(*sheet.view, L10n::t("use_mode.wizard.done_title")));
    EXPECT_FALSE(labelShown(*sheet.view, L10n::t("banner.vcam.not_installed")));
    EXPECT_FALSE(iconShown(*sheet.view, "emblem-ok-symbolic"));

    video.clock.advance(VirtualCameraManager::kReachProbeInterval);
    sheet.view->refreshOutputs();
    EXPECT_EQ(screenshot(*sheet.view, std::string("16-done-vcam-no-pipewire-") + language), std::make_pair(560, 460));
    EXPECT_TRUE(labelShown(*sheet.view, L10n::t("banner.vcam.unseen")));
    EXPECT_FALSE(labelShown(*sheet.view, L10n::t("use_mode.wizard.vcam_checking")));
    // Without PipeWire: no green mark and no "Ready" over the row that says nobody sees the camera.
    EXPECT_FALSE(iconShown(*sheet.view, "emblem-ok-symbolic"));
    EXPECT_TRUE(iconShown(*sheet.view, "dialog-warning-symbolic"));
    EXPECT_FALSE(labelShown(*sheet.view, L10n::t("use_mode.wizard.done_title")));
    EXPECT_TRUE(labelShown(*sheet.view, L10n::t("use_mode.wizard.done_title_attention")));
    EXPECT_TRUE(labelShown(*sheet.view, L10n::t("use_mode.wizard.done_body", displayName(AppUseMode::avatarStudio))));
  }
  L10n::setOverrideLocale("en");
}

// The last page asks the service again while it is open: PipeWire started after the page said that
// nobody sees the camera turns the page to "ready" by itself, with no reinstall, and a program that
// holds the service's socket without answering is told as what it did. The asking ends with the
// page. In both languages, with screenshots.
TEST_F(ModeWizardViewTest, TheOpenLastPageFollowsTheServiceAsItChanges) {
  const CameraReach none = CameraReach::fromDescription(0, "not on PipeWire: no PipeWire daemon is running");
  const CameraReach pipeWire = CameraReach::fromDescription(cmio::kPublishedToPipeWire, "PipeWire node \"kanvel Camera\"");
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    kanvel::testing::WizardFixture f({{"onboarding.acceptedPrivateAPI", true}, {"app.useMode", "avatarStudio"}});
    L10n::setOverrideLocale(std::string(language));
    kanvel::testing::VideoOutputs video;
    video.installer.current = {true, false, false};
    video.sink.probeAnswers = {none};
    std::vector<bool> watches;
    ModeWizardPorts ports;
    ports.cameraAccess = [] { return CameraAccessState::authorized; };
    ports.runsFromInstallLocation = [] { return true; };
    ports.ensureExtensionReady = [&video](std::function<void()> done) { video.vcam.refreshStatus(std::move(done)); };
    ports.watchExtension = [&](bool watching) {
      watches.push_back(watching);
      if (watching) video.vcam.watchService(&video);
      else video.vcam.unwatchService(&video);
    };
    auto read = [&video] {
      WizardOutputState state;
      state.extensionPhase = video.vcam.extensionPhase.get();
      state.cameraVisibility = video.vcam.cameraVisibility.get();
      state.serviceAnswer = video.vcam.serviceAnswer.get();
      return state;
    };
    Sheet sheet(f, false, ports, read);
    ModeWizardModel& model = sheet.view->model();
    model.advance();
    model.advance();
    ASSERT_EQ(watches, std::vector<bool>{true});
    video.clock.advance(VirtualCameraManager::kWatchInterval * 10);  // longer than any asking used to last
    sheet.view->refreshOutputs();
    ASSERT_TRUE(labelShown(*sheet.view, L10n::t("banner.vcam.unseen")));

    video.sink.probeAnswers = {pipeWire};  // PipeWire came up, and the service published its node
    video.clock.advance(VirtualCameraManager::kWatchInterval);
    sheet.view->refreshOutputs();
    EXPECT_TRUE(labelShown(*sheet.view, L10n::t("use_mode.wizard.vcam_ready")));
    EXPECT_FALSE(labelShown(*sheet.view, L10n::t("banner.vcam.unseen")));
    EXPECT_EQ(video.installer.requests, (std::vector<std::string>{"status"})) << "nothing was reinstalled";
    screenshot(*sheet.view, std::string("17-done-vcam-pipewire-later-") + language);

    // The service's socket is taken over by a program that answers nothing.
    video.sink.probeAnswers = {};
    video.sink.probeFailure = ServiceReply::silent;
    video.clock.advance(VirtualCameraManager::kWatchInterval);
    sheet.view->refreshOutputs();
    EXPECT_TRUE(labelShown(*sheet.view, L10n::t("use_mode.wizard.vcam_not_working")));
    EXPECT_TRUE(labelShown(*sheet.view, L10n::t("settings.vcam.service_misbehaves_fmt",
                                                 L10n::t("settings.vcam.service_did.silent", cmio::deviceSocketPath().string()))));
    EXPECT_FALSE(labelShown(*sheet.view, L10n::t("use_mode.wizard.done_title")));
    EXPECT_EQ(screenshot(*sheet.view, std::string("18-done-vcam-answers-nothing-") + language), std::make_pair(560, 460));

    model.back();
    EXPECT_EQ(watches, (std::vector<bool>{true, false})) << "the asking outlived the page";
  }
  L10n::setOverrideLocale("en");
}

// In Japanese the crash-report, setup and output steps fit the fixed sheet too, with an NDI runtime
// that cannot start and frame sharing unavailable (the longest destination names).
TEST_F(ModeWizardViewTest, JapaneseCrashReportAndOutputSteps) {
  kanvel::testing::WizardFixture f({{"app.useMode", ""}, {"preview.visualizationMode", "2D Overlay"}, {"app.language", "ja"}});
  ASSERT_EQ(L10n::overrideLocale(), "ja");
  ModeWizardPorts ports;
  ports.cameraAccess = [] { return CameraAccessState::authorized; };
  ports.runsFromInstallLocation = [] { return true; };
  Sheet sheet(f, true, ports);
  sheet.outputs.ndiUnavailableHeadline = NDISender::unavailableHeadline(NDISender::Unavailability{});
  sheet.outputs.ndiUnavailableDetail = NDISender::unavailableDetail(NDISender::candidateLibraryPaths());
  ModeWizardModel& model = sheet.view->model();
  model.setAcceptedDisclaimer(true);
  model.advance();
  EXPECT_EQ(screenshot(*sheet.view, "ja-2-crash-reports"), std::make_pair(560, 460));
  model.advance();
  EXPECT_EQ(screenshot(*sheet.view, "ja-3-setup"), std::make_pair(560, 460));
  model.advance();
  model.select(AppUseMode::avatarStudio);
  model.advance();
  EXPECT_EQ(screenshot(*sheet.view, "ja-5-configure-vcam"), std::make_pair(560, 460));
  model.setDraftDestination(AvatarVideoDestination::ndi);
  sheet.view->refreshOutputs();
  EXPECT_EQ(screenshot(*sheet.view, "ja-5-configure-ndi-missing"), std::make_pair(560, 460));
  model.advance();
  EXPECT_EQ(screenshot(*sheet.view, "ja-6-done-ndi-missing"), std::make_pair(560, 460));
  L10n::setOverrideLocale("en");
}

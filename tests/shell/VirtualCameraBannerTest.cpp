// The main window's camera-service banner: its Install runs the routing manager's one readiness
// path, whose outcome stays on the banner, and once the service answers the route starts sending
// without the user doing anything. Screenshots in both languages are named in the test log.
#include "GtkTestApplication.h"
#include "WidgetRender.h"
#include "platform/defaults/DefaultsDomain.h"
#include "platform/time/FakeClock.h"
#include "settings/AppPreferences.h"
#include "settings/KeychainSecretStore.h"
#include "settings/L10n.h"
#include "shell/KanvelTheme.h"
#include "shell/MainWindowBanners.h"
#include "support/FakeAvatarSelection.h"
#include "support/TempDir.h"
#include "tracking/camera/CameraCapture.h"
#include "tracking/camera/FakeCaptureBackend.h"
#include "platform/cmio/CameraDevice.h"
#include "video/FakeCameraExtensionInstaller.h"
#include "video/NDISender.h"
#include "video/SyphonSender.h"

#include <fstream>
#include <functional>
#include "preferences/VideoOutputFakes.h"

#include <gtest/gtest.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

using Phase = VirtualCameraManager::ExtensionPhase;
using Route = VirtualCameraManager::OutputRoute;

// A sink whose device is there only once the test says the service runs.
struct ServiceSink final : FrameSinkPort {
  bool serviceRuns = false;
  bool streaming = false;
  // What holds the socket does instead, while no service runs.
  ServiceReply failure = ServiceReply::absent;
  void start(StartDone done) override {
    streaming = serviceRuns;
    SinkStart started{streaming, {}};
    started.answer.reply = streaming ? ServiceReply::described : failure;
    if (streaming) started.answer.reach = CameraReach::fromDescription(1, "published");
    done(started);
  }
  void stop() override { streaming = false; }
  bool readyForFrame() const override { return streaming; }
  bool isStreaming() const override { return streaming; }
  bool enqueueRGBA(std::span<const uint8_t>, int64_t, int64_t, bool, bool) override { return streaming; }
  bool enqueueJPEG(std::span<const uint8_t>, bool) override { return streaming; }
};

template <class W>
void collect(Gtk::Widget& widget, std::vector<W*>& into) {
  if (auto* w = dynamic_cast<W*>(&widget)) into.push_back(w);
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) collect(*child, into);
}

class VirtualCameraBannerTest : public ::testing::Test {
 protected:
  explicit VirtualCameraBannerTest() {
    std::ofstream(dir / "p.json") << nlohmann::json{{"onboarding.acceptedPrivateAPI", true},
                                                    {"app.useMode", "avatarStudio"},
                                                    {"avatar.videoDestination", "virtualCamera"}}
                                         .dump();
    domain = std::make_unique<platform::DefaultsDomain>("p", dir.path());
    preferences = std::make_unique<AppPreferences>(*domain, std::make_shared<FakeAvatarSelection>());
    preferences->avatarVideoDestinationRaw = std::string("virtualCamera");
    FaceTrackerModel::Dependencies dependencies;
    dependencies.camera = CameraCapture::create(std::make_shared<FakeCaptureBackend>());
    model = FaceTrackerModel::create(std::move(dependencies), clock);
    vts = std::make_unique<vts::VTubeStudioClient>(*domain, KeychainSecretStore(), clock);
    KanvelTheme::install();
  }
  ~VirtualCameraBannerTest() override {
    window.reset();
    L10n::setOverrideLocale(std::nullopt);
    drainMainContext();
  }

  // The banners alone, built again as the main window builds its content for a new language.
  void rebuildBanners() {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    column->append(*Gtk::make_managed<Gtk::Label>("kanvel"));
    column->append(*Gtk::make_managed<MainWindowBanners>(*preferences, *model, *vts, [] {}, *vcam, ndiSender, frameSharing));
    window->set_child(*column);
    drainMainContext();
  }

  // The banners over a manager whose extension lies beside the application, or not.
  void open(bool extensionBeside) {
    const auto executable = dir / "bin" / "kanvel-camera-extension";
    std::filesystem::remove(executable);
    if (extensionBeside) {
      std::filesystem::create_directories(executable.parent_path());
      std::ofstream(executable) << "#!/bin/sh\n";
      ::chmod(executable.c_str(), 0755);
    }
    vcam = std::make_unique<VirtualCameraManager>(VirtualCameraManager::Outputs{sink, ndi, syphon},
                                                  VirtualCameraManager::Extension{installer, executable}, clock);
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(1024, 10);
    window->set_decorated(false);
    // A line above the banners keeps the picture of a window without banners from being empty.
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    column->append(*Gtk::make_managed<Gtk::Label>("kanvel"));
    column->append(*Gtk::make_managed<MainWindowBanners>(*preferences, *model, *vts, [] {}, *vcam, ndiSender, frameSharing));
    window->set_child(*column);
    window->present();
    vcam->refreshStatus();
    vcam->applyOutputRoute(Route::virtualCamera);
    drainMainContext();
  }

  bool shows(const std::string& text) {
    std::vector<Gtk::Label*> labels;
    collect(*window, labels);
    return std::any_of(labels.begin(), labels.end(), [&](Gtk::Label* l) { return l->get_mapped() && l->get_text() == Glib::ustring(text); });
  }
  Gtk::Button* installButton() {
    std::vector<Gtk::Button*> buttons;
    collect(*window, buttons);
    for (Gtk::Button* b : buttons) {
      if (b->get_mapped() && b->get_label() == Glib::ustring(L10n::t("settings.vcam.install"))) return b;
    }
    return nullptr;
  }
  void pressInstall() {
    Gtk::Button* button = installButton();
    ASSERT_NE(button, nullptr) << "no Install button on screen";
    g_signal_emit_by_name(button->gobj(), "clicked");
    drainMainContext();
  }
  void screenshot(const std::string& name) {
    for (int i = 0; i < 300 && window->get_width() < 1000; ++i) g_main_context_iteration(nullptr, TRUE);
    // A window whose banners just went is drawn again only at its next frame: wait for that paint.
    bool painted = false;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window->gobj()));
    const gulong handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* done) { *done = true; }), &painted);
    window->queue_draw();
    for (int i = 0; i < 300 && !painted; ++i) g_main_context_iteration(nullptr, TRUE);
    g_signal_handler_disconnect(clock, handler);
    drainMainContext();
    const std::filesystem::path folder = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(folder);
    RenderedImage image;
    renderWidget(*window, image);
    const auto file = folder / ("vcam-banner-" + name + ".png");
    EXPECT_TRUE(image.savePNG(file.string())) << file;
    std::cout << "screenshot: " << file.string() << std::endl;
  }

  const Glib::RefPtr<Gtk::Application>& application = gtkTestApplication();
  TempDir dir;
  time::FakeClock clock;
  std::unique_ptr<platform::DefaultsDomain> domain;
  std::unique_ptr<AppPreferences> preferences;
  std::shared_ptr<FaceTrackerModel> model;
  std::unique_ptr<vts::VTubeStudioClient> vts;
  ServiceSink sink;
  kanvel::testing::FakeFrameSender ndi, syphon;
  // What the NDI and frame-sharing banners read: no NDI runtime anywhere, a frame-sharing transport.
  NDISender ndiSender{NDISender::Options{{}, ::getuid()}};
  SyphonSender frameSharing{SyphonSender::Options{dir.path(), [] { return true; }}};
  FakeCameraExtensionInstaller installer;
  std::unique_ptr<VirtualCameraManager> vcam;
  std::unique_ptr<Gtk::Window> window;
};

// Install from the banner: the service comes up, the banner goes, and within a second the route
// that wanted the camera sends to it, with nothing more from the user.
TEST_F(VirtualCameraBannerTest, InstallEndsTheBannerAndTheCameraGetsFramesOnItsOwn) {
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    L10n::setOverrideLocale(std::string(language));
    installer = FakeCameraExtensionInstaller{};
    sink = ServiceSink{};
    installer.onRequest = [this](const std::string& request) {
      if (request == "install") sink.serviceRuns = true;
    };
    open(true);
    ASSERT_EQ(vcam->extensionPhase.get(), Phase::notInstalled);
    EXPECT_TRUE(shows(L10n::t("banner.vcam.not_installed")));
    EXPECT_TRUE(shows(L10n::t("settings.vcam.service_unreachable"))) << "why the camera shows no avatar";
    screenshot(std::string(language) + "-before-install");

    pressInstall();
    EXPECT_EQ(installer.requests, (std::vector<std::string>{"status", "status", "status", "install", "status"}));
    EXPECT_EQ(vcam->extensionPhase.get(), Phase::installed);
    EXPECT_FALSE(shows(L10n::t("banner.vcam.not_installed")));
    screenshot(std::string(language) + "-after-install");

    clock.advance(VirtualCameraManager::kSinkCheckInterval);
    EXPECT_TRUE(vcam->isSinkRunning.get()) << "the route did not connect to the new service";
    EXPECT_EQ(vcam->lastError.get(), std::nullopt);
    vcam->ingestRGBA(frameBytesOf(std::vector<uint8_t>(16, 255)), 2, 2, false);
    EXPECT_EQ(vcam->framesIngested.get(), 1);
    window.reset();
    drainMainContext();
  }
}

// An install that cannot happen or fails says why on the banner, and the button works again.
TEST_F(VirtualCameraBannerTest, ARefusedOrFailedInstallStaysOnTheBanner) {
  struct Case {
    const char* name;
    bool extensionBeside;
    std::optional<CameraExtensionError> failure;
  };
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    const Case cases[] = {
        {"not-beside", false, std::nullopt},
        {"failed", true,
         CameraExtensionError{"kanvel.CameraExtension", 1,
                              "systemctl --user could not start the camera extension: restart exited with status 1"}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(language) + " " + c.name);
      installer = FakeCameraExtensionInstaller{};
      installer.installFailure = c.failure;
      open(c.extensionBeside);
      pressInstall();
      const std::string reason = c.failure ? c.failure->message : L10n::t("settings.vcam.must_be_in_applications");
      EXPECT_EQ(vcam->lastError.get(), reason);
      EXPECT_TRUE(shows(L10n::t("banner.vcam.not_installed")));
      EXPECT_TRUE(shows(reason)) << "the reason is not on the banner";
      EXPECT_EQ(std::count(installer.requests.begin(), installer.requests.end(), "install"), c.extensionBeside ? 1 : 0);
      // A later reconnection attempt does not replace the install's own reason.
      clock.advance(VirtualCameraManager::kSinkCheckInterval * 3);
      drainMainContext();
      EXPECT_TRUE(shows(reason));
      ASSERT_NE(installButton(), nullptr);
      EXPECT_TRUE(installButton()->get_sensitive()) << "the button stays disabled after the attempt";
      screenshot(std::string(language) + "-" + c.name);
      window.reset();
      drainMainContext();
    }
  }
}

// What the banner says comes from what the service answers, not from the service manager alone: a
// service started by hand (kanvel-camera-extension run from a terminal) streams though nothing is
// installed, and a program that holds the service's socket is told by what it did.
TEST_F(VirtualCameraBannerTest, TheBannerSaysWhatTheServiceDid) {
  struct Case {
    const char* name;
    bool installed;
    bool serviceRuns;
    ServiceReply failure;
    std::string expected;  // the banner's text; "" for none
  };
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    const std::string socket = cmio::deviceSocketPath().string();
    const Case cases[] = {
        {"started-by-hand", false, true, ServiceReply::described, ""},
        {"not-installed", false, false, ServiceReply::absent, L10n::t("banner.vcam.not_installed")},
        {"silent", true, false, ServiceReply::silent,
         L10n::t("settings.vcam.service_misbehaves_fmt", L10n::t("settings.vcam.service_did.silent", socket))},
        {"other-protocol", true, false, ServiceReply::foreign,
         L10n::t("settings.vcam.service_misbehaves_fmt", L10n::t("settings.vcam.service_did.other_protocol", socket))},
        {"frames-only", true, false, ServiceReply::framesOnly,
         L10n::t("settings.vcam.service_misbehaves_fmt", L10n::t("settings.vcam.service_did.frames_only", socket))},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(language) + " " + c.name);
      installer = FakeCameraExtensionInstaller{};
      if (c.installed) installer.current = {true, false, false};
      sink = ServiceSink{};
      sink.serviceRuns = c.serviceRuns;
      sink.failure = c.failure;
      open(true);
      EXPECT_EQ(vcam->isSinkRunning.get(), c.serviceRuns);
      EXPECT_EQ(shows(L10n::t("banner.vcam.not_installed")), c.expected == L10n::t("banner.vcam.not_installed"));
      if (!c.expected.empty()) {
        EXPECT_TRUE(shows(c.expected)) << c.expected;
      }
      EXPECT_FALSE(shows(L10n::t("settings.vcam.installed")));
      if (c.failure == ServiceReply::silent || c.failure == ServiceReply::foreign) screenshot(std::string(language) + "-" + c.name);
      window.reset();
      drainMainContext();
    }
  }
}

// The reason the camera shows no avatar is kept as what the service did and worded when shown: after
// a live switch to Japanese the rebuilt banner says it in Japanese.
TEST_F(VirtualCameraBannerTest, ALanguageSwitchRewordsTheUnreachableService) {
  L10n::setOverrideLocale(std::string("en"));
  open(true);
  const std::string english = L10n::t("settings.vcam.service_unreachable");
  ASSERT_TRUE(shows(english));
  L10n::setOverrideLocale(std::string("ja"));
  rebuildBanners();
  EXPECT_FALSE(shows(english)) << "the English reason stayed after the switch";
  EXPECT_TRUE(shows(L10n::t("settings.vcam.service_unreachable")));
  EXPECT_NE(L10n::t("settings.vcam.service_unreachable"), english);
  screenshot("ja-after-live-switch");
}

}  // namespace

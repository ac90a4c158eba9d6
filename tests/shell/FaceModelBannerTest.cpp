// The main window's banner for a face model file that kept the face engine from starting: the
// Tracking settings' headline and reason where the user is, and the button that opens that tab.
// Screenshots in both languages are named in the test log.
#include "GtkTestApplication.h"
#include "WidgetRender.h"
#include "platform/defaults/DefaultsDomain.h"
#include "platform/time/FakeClock.h"
#include "preferences/VideoOutputFakes.h"
#include "settings/AppPreferences.h"
#include "settings/KeychainSecretStore.h"
#include "settings/L10n.h"
#include "shell/KanvelTheme.h"
#include "shell/MainWindowBanners.h"
#include "support/FakeAvatarSelection.h"
#include "support/TempDir.h"
#include "tracking/camera/CameraCapture.h"
#include "tracking/camera/FakeCaptureBackend.h"
#include "tracking/facetracker/FaceModelFailureText.h"
#include "video/NDISender.h"
#include "video/SyphonSender.h"

#include <gtest/gtest.h>
#include <iostream>
#include <unistd.h>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

template <class W>
void collect(Gtk::Widget& widget, std::vector<W*>& into) {
  if (auto* w = dynamic_cast<W*>(&widget)) into.push_back(w);
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) collect(*child, into);
}

class FaceModelBannerTest : public ::testing::Test {
 protected:
  FaceModelBannerTest() {
    domain = std::make_unique<platform::DefaultsDomain>("p", dir.path());
    preferences = std::make_unique<AppPreferences>(*domain, std::make_shared<FakeAvatarSelection>());
    preferences->useModeRaw = std::string("faceLink");
    FaceTrackerModel::Dependencies dependencies;
    dependencies.camera = CameraCapture::create(std::make_shared<FakeCaptureBackend>());
    model = FaceTrackerModel::create(std::move(dependencies), clock);
    vts = std::make_unique<vts::VTubeStudioClient>(*domain, KeychainSecretStore(), clock);
    KanvelTheme::install();
    window.set_default_size(1024, 10);
    window.set_decorated(false);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    column->append(*Gtk::make_managed<Gtk::Label>("kanvel"));
    column->append(*Gtk::make_managed<MainWindowBanners>(*preferences, *model, *vts, [this] { ++settingsOpened; },
                                                         video.vcam, ndiSender, frameSharing));
    window.set_child(*column);
    window.present();
    drainMainContext();
  }
  ~FaceModelBannerTest() override {
    window.unset_child();
    window.hide();
    L10n::setOverrideLocale(std::nullopt);
    drainMainContext();
  }

  bool shows(const std::string& text) {
    std::vector<Gtk::Label*> labels;
    collect(window, labels);
    return std::any_of(labels.begin(), labels.end(), [&](Gtk::Label* l) { return l->get_mapped() && l->get_text() == Glib::ustring(text); });
  }
  Gtk::Button* button(const std::string& label) {
    std::vector<Gtk::Button*> buttons;
    collect(window, buttons);
    for (Gtk::Button* b : buttons) {
      if (b->get_mapped() && b->get_label() == Glib::ustring(label)) return b;
    }
    return nullptr;
  }
  void screenshot(const std::string& name) {
    for (int i = 0; i < 300 && window.get_width() < 1000; ++i) g_main_context_iteration(nullptr, TRUE);
    bool painted = false;
    GdkFrameClock* frames = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    const gulong handler = g_signal_connect_swapped(frames, "after-paint", G_CALLBACK(+[](bool* done) { *done = true; }), &painted);
    window.queue_draw();
    for (int i = 0; i < 300 && !painted; ++i) g_main_context_iteration(nullptr, TRUE);
    g_signal_handler_disconnect(frames, handler);
    drainMainContext();
    const std::filesystem::path folder = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(folder);
    RenderedImage image;
    renderWidget(window, image);
    const auto file = folder / ("face-model-banner-" + name + ".png");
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
  VideoOutputs video;
  NDISender ndiSender{NDISender::Options{{}, ::getuid()}};
  SyphonSender frameSharing{SyphonSender::Options{dir.path(), [] { return true; }}};
  Gtk::Window window;
  int settingsOpened = 0;
};

}  // namespace

// The engine reports the model it could not use while the window is open: the banner names the
// file and what is wrong with it, in the interface's language, and its button opens the settings at
// the Tracking tab. Once the engine starts, the banner goes.
TEST_F(FaceModelBannerTest, TheBannerSaysWhyAndOpensTheTrackingSettings) {
  const FaceModelFailure failure{"/usr/share/kanvel/models/face_detector.onnx", FaceModelFailure::Problem::unreadable,
                                 "Protobuf parsing failed."};
  for (const AppLanguage language : {AppLanguage::english, AppLanguage::japanese}) {
    const std::string name = language == AppLanguage::japanese ? "ja" : "en";
    SCOPED_TRACE(name);
    preferences->setLanguage(language);
    model->engineModelFailure = std::nullopt;
    drainMainContext();
    ASSERT_FALSE(shows(L10n::t("settings.tracking.face_model_unusable")));

    model->engineModelFailure = failure;
    drainMainContext();
    EXPECT_TRUE(shows(L10n::t("settings.tracking.face_model_unusable")));
    const std::string detail = faceModelUnusableDetail(failure);
    EXPECT_TRUE(shows(detail)) << detail;
    EXPECT_NE(detail.find("/usr/share/kanvel/models/face_detector.onnx"), std::string::npos) << detail;
    EXPECT_NE(detail.find(L10n::t("settings.tracking.face_model.unreadable")), std::string::npos) << detail;
    screenshot(name);

    const int64_t ticks = preferences->settingsTabRequestTick.get();
    const int opened = settingsOpened;
    Gtk::Button* open = button(L10n::t("banner.tracking.open_settings_tab"));
    ASSERT_NE(open, nullptr) << "no way to the Tracking settings";
    g_signal_emit_by_name(open->gobj(), "clicked");
    drainMainContext();
    EXPECT_EQ(settingsOpened, opened + 1);
    EXPECT_EQ(preferences->preferredSettingsTab.get(), SettingsTab::tracking);
    EXPECT_EQ(preferences->settingsTabRequestTick.get(), ticks + 1);
  }
  model->engineModelFailure = std::nullopt;
  drainMainContext();
  EXPECT_FALSE(shows(L10n::t("settings.tracking.face_model_unusable")));
}

// Every text of the settings window and the mode wizard reads against what is drawn under it, in
// the light and the dark style: at least 4.5:1 (WCAG's rule for body text). A process of its own:
// the style, once forced dark, stays so for the process.
#include "SettingsWindowFixture.h"
#include "WizardFixture.h"
#include "preferences/ModeWizardView.h"
#include "shell/KanvelTheme.h"
#include "support/TextContrast.h"

#include <adwaita.h>
#include <gtest/gtest.h>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

// A ratio of exactly 4.5 passes, since the check below is "at least".
constexpr double kLeast = 4.5;

// Drawn at least twice after a change: the stack's slide and the labels' reflow are done.
void settle(Gtk::Widget& widget) {
  // Three waits of 150 ms keep the main loop running for 450 ms or more, so animations advance on
  // their own clock. Draining pending events alone would return before the next frame is due.
  for (int frame = 0; frame < 3; ++frame) {
    bool ticked = false;
    // Returning false makes the timeout fire once and remove itself. It writes to a local by
    // reference, which holds because the loop below does not leave the round until the handler has
    // run.
    auto timeout = Glib::signal_timeout().connect([&ticked] { ticked = true; return false; }, 150);
    while (!ticked) g_main_context_iteration(nullptr, TRUE);
  }
  runPending();
  (void)widget;
}

// Measures the texts under `root` as they are drawn now, so the caller must bring the page or step
// on screen first.
void expectReadable(Gtk::Widget& root, const std::string& where) {
  settle(root);
  const auto texts = textContrasts(root);
  // Without this floor, a page that drew nothing would pass, as the loop below would have nothing
  // to check.
  EXPECT_GT(texts.size(), 3u) << where << ": almost no text was drawn";
  for (const TextContrast& text : texts) {
    EXPECT_GE(text.ratio, kLeast) << where << ": \"" << text.text << "\" " << text.colours << " (" << text.ratio << ":1) "
                                  << text.classes;
  }
}

void showTab(SettingsWindow& window, SettingsTab tab) {
  // Searches depth first and returns the first stack it meets, so a stack nested inside a page is
  // not taken for the window's own.
  std::function<Gtk::Stack*(Gtk::Widget&)> find = [&](Gtk::Widget& widget) -> Gtk::Stack* {
    if (auto* stack = dynamic_cast<Gtk::Stack*>(&widget)) return stack;
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
      if (Gtk::Stack* found = find(*child)) return found;
    }
    return nullptr;
  };
  find(window)->set_visible_child(std::string(rawValue(tab)));
}

void settingsWindow(const std::string& style) {
  // Both modes are needed to see every tab: faceLink has the output tab, avatarStudio the virtual
  // camera tab in its stead.
  for (const char* mode : {"faceLink", "avatarStudio"}) {
    WindowFixture w;
    w.devices = {{"usb-1", "HD Webcam", CameraDeviceKind::usb, false}};
    w.f.preferences.useModeRaw = std::string(mode);
    w.f.preferences.showDiagnostics = true;
    w.f.preferences.lastDebugDumpError = std::string("The Downloads folder could not be written.");
    w.updater->lastUserFacingError = std::string("The update feed could not be reached.");
    // The window is not built until w.window() below, so it cannot hear the signal this emits; the
    // refusal stays stored in the tracker for it to read.
    w.tracker.refuseEngine(files::RefusedFile{"/srv/lib/kanvel/libkanvel-facekit.so", {files::LibraryRefusal::writableByOthers, {}, "/srv"}});
    SettingsWindow& window = w.window();
    window.set_default_size(760, 1000);
    for (SettingsTab tab : window.frame().tabs()) {
      showTab(window, tab);
      expectReadable(window, style + " settings " + mode + " " + std::string(rawValue(tab)));
    }
  }
}

void wizard(const std::string& style) {
  WizardFixture f({{"app.useMode", ""}, {"preview.visualizationMode", "2D Overlay"}});
  Gtk::Window parent;
  application()->add_window(parent);
  parent.present();
  ModeWizardPorts ports;
  ports.cameraAccess = [] { return CameraAccessState::denied; };
  ports.runsFromInstallLocation = [] { return false; };
  ports.faceEngineRefusal = [] {
    return std::optional(files::RefusedFile{"/srv/lib/kanvel/libkanvel-facekit.so", {files::LibraryRefusal::writableByOthers, {}, "/srv"}});
  };
  // The view's callback holds this by reference, so it is declared before the view and outlives
  // it.
  WizardOutputState outputs;
  outputs.extensionPhase = VirtualCameraManager::ExtensionPhase::installed;
  outputs.cameraVisibility = CameraVisibility::unseen;
  ModeWizardView view(parent, *f.preferences, true, nullptr, ports, [&outputs] { return outputs; }, f.dir / "reports");
  view.present();
  ModeWizardModel& model = view.model();
  model.setAcceptedDisclaimer(true);
  // Each step is measured before the model advances, and the done step is measured before the loop
  // ends. The choose step gets a mode first, so the walk goes on as avatarStudio.
  while (true) {
    if (model.currentStep() == WizardStep::choose) model.select(AppUseMode::avatarStudio);
    expectReadable(view, style + " wizard " + ModeWizardModel::stepName(model.currentStep()));
    if (model.currentStep() == WizardStep::done) break;
    model.advance();
  }
  view.hide();
  parent.hide();
  // The application outlives this function, so the local window is taken out of it before being
  // destroyed.
  application()->remove_window(parent);
}

}  // namespace

TEST(PreferencesStyleContrast, EveryTextOfTheSettingsWindowAndTheWizardReadsInTheLightAndTheDarkStyle) {
  // Creating and registering the application initialises GTK, which the theme and the style
  // manager need.
  application();
  KanvelTheme::install();
  for (const AdwColorScheme scheme : {ADW_COLOR_SCHEME_FORCE_LIGHT, ADW_COLOR_SCHEME_FORCE_DARK}) {
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), scheme);
    const std::string style = scheme == ADW_COLOR_SCHEME_FORCE_DARK ? "dark" : "light";
    settingsWindow(style);
    wizard(style);
  }
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
}

// The application's look is set once, at start-up: no window opened later changes how the windows
// already on screen look. (libadwaita's sheet used to arrive with the settings window and turned
// every button bold and filled from then on; the first-run wizard's buttons were blue, later ones
// pink.) A process of its own: libadwaita, once loaded, cannot be unloaded for the next test.
#include "SettingsWindowFixture.h"
#include "shell/KanvelTheme.h"
#include "shell/WidgetRender.h"

#include <gtest/gtest.h>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

struct Probe {
  Gtk::Window window;
  Gtk::Box row{Gtk::Orientation::HORIZONTAL, 10};
  Gtk::Button wizardContinue{"Continue"};
  Gtk::Button chip{"Sample clip · 720×528"};
  Gtk::Button plain{"Cancel"};

  Probe() {
    wizardContinue.add_css_class("suggested-action");
    chip.add_css_class("kanvel-chip");
    for (Gtk::Button* button : {&wizardContinue, &chip, &plain}) row.append(*button);
    row.set_margin(12);
    window.set_child(row);
    application()->add_window(window);
    window.present();
    while (!wizardContinue.get_mapped()) g_main_context_iteration(nullptr, TRUE);
    for (int i = 0; i < 5; ++i) g_main_context_iteration(nullptr, TRUE);
    runPending();
  }
  ~Probe() { application()->remove_window(window); }

  std::vector<uint8_t> pixels() {
    RenderedImage image;
    renderWidget(row, image);
    return image.rgba;
  }
  // The colour in the middle of a button's left edge, inside its border: its fill.
  std::array<int, 3> fillOf(Gtk::Button& button) {
    RenderedImage image;
    renderWidget(button, image);
    const uint8_t* p = image.at(4, image.height / 2);
    return {p[0], p[1], p[2]};
  }
};

TEST(ApplicationStyle, OpeningTheSettingsWindowChangesNoOtherWindowsLook) {
  application();
  KanvelTheme::install();  // as the application's start-up does, before its first window
  Probe probe;
  const std::array<int, 3> accent{0xC2, 0x47, 0x7A};
  const auto fill = probe.fillOf(probe.wizardContinue);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(fill[i], accent[i], 8) << "the wizard's default button is the accent colour, channel " << i;
  const std::vector<uint8_t> before = probe.pixels();

  WindowFixture settings;
  settings.window();
  runPending();
  EXPECT_TRUE(before == probe.pixels()) << "the buttons look different once the settings window is open";
}

}  // namespace

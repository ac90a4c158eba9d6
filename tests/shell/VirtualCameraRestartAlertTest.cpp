/*
 * Presents the restart alert over a bare parent window and answers it by pressing its buttons. The
 * tests find a dialog among GTK's toplevels by its localized body text and a button by its label,
 * then look again after the click to see which dialog is open. The fixture's counter records
 * whether the settings callback ran.
 */
#include "GtkTestApplication.h"
#include "WidgetRender.h"
#include "settings/L10n.h"
#include "shell/VirtualCameraRestartAlert.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

// The open message dialog whose secondary text is `body`, or none.
Gtk::MessageDialog* dialogSaying(const std::string& body) {
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    auto* dialog = dynamic_cast<Gtk::MessageDialog*>(window);
    // A hidden dialog counts as closed even if GTK still lists it.
    if (dialog && dialog->get_visible() && dialog->property_secondary_text().get_value() == Glib::ustring(body)) {
      return dialog;
    }
  }
  return nullptr;
}

Gtk::Button* buttonLabelled(Gtk::Widget& root, const std::string& text) {
  Gtk::Button* found = nullptr;
  // A std::function, because the lambda has to call itself by name. The walk does not stop at a
  // match, so of several equal labels the last in tree order wins.
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (auto* b = dynamic_cast<Gtk::Button*>(&w); b && b->get_label() == Glib::ustring(text)) found = b;
    for (Gtk::Widget* c = w.get_first_child(); c; c = c->get_next_sibling()) walk(*c);
  };
  walk(root);
  return found;
}

void click(Gtk::Widget& root, const std::string& key) {
  Gtk::Button* button = buttonLabelled(root, L10n::t(key));
  // Returns from this helper only: the calling test is marked failed but carries on.
  ASSERT_NE(button, nullptr) << key;
  g_signal_emit_by_name(button->gobj(), "clicked");
  // Work the handler queued on the main loop runs before the caller looks for dialogs.
  drainMainContext();
}

struct RestartAlertTest : ::testing::Test {
  // GTK is set up by the test application, before the first window.
  void SetUp() override {
    gtkTestApplication();
    parent = std::make_unique<Gtk::Window>();
  }
  // A pointer, so that the window is built in SetUp once GTK is ready and not along with the
  // fixture.
  std::unique_ptr<Gtk::Window> parent;
  int settingsOpened = 0;
  void present() {
    VirtualCameraRestartAlert::present(parent.get(), [this] { ++settingsOpened; });
    drainMainContext();
  }
};

TEST_F(RestartAlertTest, SettingsButtonOpensTheExtensionSettings) {
  present();
  Gtk::MessageDialog* alert = dialogSaying(L10n::t("settings.vcam.restart_body"));
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->get_transient_for(), parent.get());
  click(*alert, "settings.vcam.open_settings");
  EXPECT_EQ(settingsOpened, 1);
  EXPECT_EQ(dialogSaying(L10n::t("settings.vcam.restart_body")), nullptr) << "answered, the alert closes";
}

// Kanvel never restarts the computer: the restart button only says how to.
TEST_F(RestartAlertTest, RestartButtonExplainsTheManualRestart) {
  present();
  click(*dialogSaying(L10n::t("settings.vcam.restart_body")), "settings.vcam.restart_mac");
  Gtk::MessageDialog* manual = dialogSaying(L10n::t("settings.vcam.restart_manual_body"));
  ASSERT_NE(manual, nullptr);
  // Explaining the restart must not run the settings callback.
  EXPECT_EQ(settingsOpened, 0);
  click(*manual, "settings.vcam.restart_later");
  EXPECT_EQ(dialogSaying(L10n::t("settings.vcam.restart_manual_body")), nullptr);
}

TEST_F(RestartAlertTest, LaterDoesNothing) {
  present();
  click(*dialogSaying(L10n::t("settings.vcam.restart_body")), "settings.vcam.restart_later");
  EXPECT_EQ(settingsOpened, 0);
  EXPECT_EQ(dialogSaying(L10n::t("settings.vcam.restart_body")), nullptr);
  // Both bodies are checked, since the restart button also closes the first alert but opens this
  // second one.
  EXPECT_EQ(dialogSaying(L10n::t("settings.vcam.restart_manual_body")), nullptr);
}

}  // namespace

/*
 * Shows a modal alert with three answers: one leads to a second alert with the manual restart
 * text, one calls the given settings action, and the last does nothing more. Both alerts come from
 * the same helper and return to the caller at once; the answer arrives later through the response
 * signal.
 */
#include "shell/VirtualCameraRestartAlert.h"

#include "settings/L10n.h"

#include <gtkmm.h>

namespace kanvel {
namespace {

// Positive values keep clear of GTK's own response ids, which are negative, such as the one sent
// when the dialog is closed.
enum Answer { restart = 1, openSettings = 2, later = 3 };

Gtk::MessageDialog* alert(Gtk::Window* parent, const std::string& body) {
  auto* dialog = new Gtk::MessageDialog(L10n::t("settings.vcam.restart_title"), false, Gtk::MessageType::INFO,
                                        Gtk::ButtonsType::NONE, true);
  if (parent) dialog->set_transient_for(*parent);
  dialog->set_secondary_text(body);
  return dialog;
}

}  // namespace

void VirtualCameraRestartAlert::present(Gtk::Window* parent, std::function<void()> openExtensionSettings) {
  Gtk::MessageDialog* dialog = alert(parent, L10n::t("settings.vcam.restart_body"));
  dialog->add_button(L10n::t("settings.vcam.restart_mac"), restart);
  dialog->add_button(L10n::t("settings.vcam.open_settings"), openSettings);
  dialog->add_button(L10n::t("settings.vcam.restart_later"), later);
  dialog->signal_response().connect([dialog, parent, open = std::move(openExtensionSettings)](int answer) {
    delete dialog;
    if (answer == restart) presentManualRestart(parent);
    // The action may be empty, in which case this answer only closes the alert.
    if (answer == openSettings && open) open();
  });
  dialog->present();
}

void VirtualCameraRestartAlert::presentManualRestart(Gtk::Window* parent) {
  Gtk::MessageDialog* dialog = alert(parent, L10n::t("settings.vcam.restart_manual_body"));
  dialog->add_button(L10n::t("settings.vcam.restart_later"), later);
  dialog->signal_response().connect([dialog](int) { delete dialog; });
  dialog->present();
}

}  // namespace kanvel

/*
 * Shows the outcomes of an update cycle as modal GTK message dialogs and passes the user's answer
 * back. The show methods build their dialog through dialog(), add buttons and present it without
 * waiting, so an answer arrives later through the response signal. No member keeps a dialog: each
 * one deletes itself after it is hidden, so every response handler has to hide its dialog.
 */
#include "platform/updates/GtkUpdateUserDriver.h"

#include "platform/desktop/OpenInDefaultApplication.h"

namespace kanvel::updates {
namespace {

// Positive ids keep clear of GTK's own response types, which are negative, so a closed window
// cannot pass for a button.
enum Response { kInstall = 1, kSkip = 2, kLater = 3 };

}  // namespace

GtkUpdateUserDriver::GtkUpdateUserDriver(std::function<Gtk::Window*()> parent,
                                         std::function<std::string(std::string_view key)> localize)
    : parent_(std::move(parent)), localize_(std::move(localize)) {}

Gtk::MessageDialog* GtkUpdateUserDriver::dialog(const std::string& title, const std::string& body, Gtk::MessageType type) {
  auto* dialog = new Gtk::MessageDialog(title, false, type, Gtk::ButtonsType::NONE, true);
  dialog->set_secondary_text(body);
  // The parent is asked for anew at each call, so the dialog attaches to whichever window the
  // callback names at that moment, or to none.
  if (Gtk::Window* parent = parent_ ? parent_() : nullptr) dialog->set_transient_for(*parent);
  dialog->set_hide_on_close(true);
  // The hide signal is emitted from inside the dialog's own code, so deleting it right there would
  // destroy an object still in use; the idle callback deletes it once that call has unwound.
  dialog->signal_hide().connect([dialog] { Glib::signal_idle().connect_once([dialog] { delete dialog; }); });
  return dialog;
}

void GtkUpdateUserDriver::showUpdateFound(const UpdateItem& item, bool showVersionHistory,
                                          std::function<void(UpdateChoice)> reply) {
  std::string body = localize_("updates.framework.found_body") + "\n" + item.displayVersion;
  if (showVersionHistory) body += "\n" + item.releasePage;
  auto* found = dialog(localize_("updates.framework.found_title"), body, Gtk::MessageType::INFO);
  found->add_button(localize_("updates.framework.skip"), kSkip);
  found->add_button(localize_("updates.framework.later"), kLater);
  found->add_button(localize_("updates.framework.install"), kInstall);
  found->set_default_response(kInstall);
  // Closing the dialog any other way (Escape, the window's close button) dismisses the offer.
  found->signal_response().connect([found, reply = std::move(reply), answered = false](int response) mutable {
    // Only the first response counts, so `reply` runs at most once even if another response is
    // emitted.
    if (answered) return;
    answered = true;
    found->hide();
    reply(response == kInstall ? UpdateChoice::install : response == kSkip ? UpdateChoice::skip : UpdateChoice::dismiss);
  });
  found->present();
}

void GtkUpdateUserDriver::showUpToDate() {
  auto* upToDate = dialog(localize_("updates.framework.up_to_date_title"), localize_("updates.framework.up_to_date"),
                          Gtk::MessageType::INFO);
  upToDate->add_button(localize_("button.close"), Gtk::ResponseType::CLOSE);
  upToDate->signal_response().connect([upToDate](int) { upToDate->hide(); });
  upToDate->present();
}

void GtkUpdateUserDriver::showError(const std::string& description) {
  auto* failed = dialog(localize_("updates.framework.error_title"), description, Gtk::MessageType::WARNING);
  failed->add_button(localize_("button.close"), Gtk::ResponseType::CLOSE);
  failed->signal_response().connect([failed](int) { failed->hide(); });
  failed->present();
}

bool GtkUpdateUserDriver::openReleasePage(const std::string& url) {
  return !desktop::openURI(url).has_value();
}

}  // namespace kanvel::updates

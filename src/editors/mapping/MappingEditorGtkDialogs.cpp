#include "editors/mapping/MappingEditorGtkDialogs.h"

#include "settings/L10n.h"

#include <glibmm/main.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include <memory>

namespace kanvel {
namespace {

Gtk::Window* windowOf(Gtk::Widget& widget) { return dynamic_cast<Gtk::Window*>(widget.get_root()); }

Glib::RefPtr<Gtk::FileFilter> jsonFilter() {
  auto filter = Gtk::FileFilter::create();
  filter->set_name("JSON");
  filter->add_mime_type("application/json");
  filter->add_pattern("*.json");
  return filter;
}

// The chooser is kept alive until it has answered; its handler holds it only through `keep`, which is
// let go afterwards (a handler holding the chooser itself would keep it for ever).
void runChooser(const Glib::RefPtr<Gtk::FileChooserNative>& chooser, MappingEditorDialogs::FileAnswer answer) {
  chooser->add_filter(jsonFilter());
  chooser->set_modal(false);
  auto keep = std::make_shared<Glib::RefPtr<Gtk::FileChooserNative>>(chooser);
  chooser->signal_response().connect([raw = chooser.get(), keep, answer = std::move(answer)](int response) {
    std::optional<std::filesystem::path> chosen;
    if (response == Gtk::ResponseType::ACCEPT) {
      if (auto file = raw->get_file()) chosen = std::filesystem::path(file->get_path());
    }
    raw->hide();
    // After the handler returns, as the chooser's own teardown may still be running.
    Glib::signal_idle().connect_once([keep, answer, chosen] {
      answer(chosen);
      keep->reset();
    });
  });
  chooser->show();
}

}  // namespace

void MappingEditorGtkDialogs::runAlert(const MappingAlert& alert, std::function<void(int)> answer) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  auto* dialog = new Gtk::MessageDialog(L10n::t(alert.titleKey), false, Gtk::MessageType::WARNING,
                                        Gtk::ButtonsType::NONE, true);
  dialog->set_secondary_text(L10n::t(alert.messageKey));
  if (Gtk::Window* window = windowOf(anchor_)) dialog->set_transient_for(*window);
  for (size_t i = 0; i < alert.buttonKeys.size(); ++i) {
    dialog->add_button(L10n::t(alert.buttonKeys[i]), MappingAlert::kFirstButton + static_cast<int>(i));
  }
  dialog->signal_response().connect([dialog, answer = std::move(answer), count = alert.buttonKeys.size()](int response) {
    // Closing the dialog counts as its last button, which always leaves things as they are.
    if (response < MappingAlert::kFirstButton) response = MappingAlert::kFirstButton + static_cast<int>(count) - 1;
    dialog->hide();
    Glib::signal_idle().connect_once([dialog] { delete dialog; });
    answer(response);
  });
  dialog->show();
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void MappingEditorGtkDialogs::chooseSaveFile(const std::string& suggestedName, FileAnswer answer) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  auto chooser = Gtk::FileChooserNative::create("", Gtk::FileChooser::Action::SAVE);
  if (Gtk::Window* window = windowOf(anchor_)) chooser->set_transient_for(*window);
  chooser->set_current_name(suggestedName);
  runChooser(chooser, std::move(answer));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void MappingEditorGtkDialogs::chooseOpenFile(FileAnswer answer) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  auto chooser = Gtk::FileChooserNative::create("", Gtk::FileChooser::Action::OPEN);
  if (Gtk::Window* window = windowOf(anchor_)) chooser->set_transient_for(*window);
  chooser->set_select_multiple(false);
  runChooser(chooser, std::move(answer));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace kanvel

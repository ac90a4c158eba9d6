#include "updates/ForcedUpdateSheet.h"

#include "settings/L10n.h"

namespace kanvel {

ForcedUpdateSheet::ForcedUpdateSheet(Gtk::Window& parent, AppUpdaterController& updater)
    : updater_(updater), content_(updater) {
  set_transient_for(parent);
  set_modal(true);
  set_deletable(false);
  set_resizable(false);
  set_title(L10n::t("updates.forced.title"));
  set_child(content_);
  set_default_widget(content_.checkAgainButton());
  // Refused while the gate stands; the window manager's close and Alt+F4 end here too.
  signal_close_request().connect([this] { return updater_.requiresForcedUpdate.get(); }, false);
  gate_ = updater_.requiresForcedUpdate.signalChanged.connect([this](bool required) { follow(required); });
  // The first showing waits until the main window is on screen, so that the sheet stands above it
  // (without a window manager, the window mapped last is on top).
  auto showInitially = [this] {
    initial_ = Glib::signal_idle().connect([this] {
      follow(updater_.requiresForcedUpdate.get());
      return false;
    });
  };
  if (parent.get_mapped()) {
    showInitially();
  } else {
    parentMapped_ = parent.signal_map().connect([this, showInitially] {
      parentMapped_.disconnect();
      showInitially();
    });
  }
}

ForcedUpdateSheet::~ForcedUpdateSheet() {
  initial_.disconnect();
  parentMapped_.disconnect();
  gate_ = {};
}

void ForcedUpdateSheet::follow(bool required) {
  if (required) {
    present();
    content_.checkAgainButton().grab_focus();
  } else {
    hide();
  }
}

}  // namespace kanvel

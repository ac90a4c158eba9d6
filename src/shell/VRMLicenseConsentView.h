#pragma once

#include "stage/VRMLicenseConsentPresenter.h"

#include <gtkmm.h>

#include <functional>
#include <string>

namespace kanvel {

// The usage-terms sheet: a modal window over the main window that only its Accept and Decline
// buttons (and their Escape and Return keys) close. It calls the action it was given and nothing
// else; the stage closes it.
class VRMLicenseConsentView : public Gtk::Window {
 public:
  using Opener = std::function<void(const std::string& url)>;

  VRMLicenseConsentView(VRMLicensePrompt prompt, std::function<void()> onAccept, std::function<void()> onDecline,
                        Opener openURL = systemOpener());

  const std::string& promptId() const { return presenter_.prompt().id; }
  Gtk::CheckButton& checkbox() { return checkbox_; }
  Gtk::Button& acceptButton() { return accept_; }
  Gtk::Button& declineButton() { return decline_; }
  // The link buttons, in the sheet's order.
  const std::vector<Gtk::Button*>& linkButtons() const { return linkButtons_; }

  // Opens an address with the desktop's default handler.
  static Opener systemOpener();
  // A key press on the sheet, before the focused control sees it; answers whether it was used.
  bool handleKeyval(guint keyval);

 private:
  Gtk::Widget& buildDetails();
  Gtk::Widget& metaRow(const std::string& label, const std::string& value);

  VRMLicenseConsentPresenter presenter_;
  Opener openURL_;
  Gtk::Box column_{Gtk::Orientation::VERTICAL};
  Gtk::CheckButton checkbox_;
  Gtk::Button decline_;
  Gtk::Button accept_;
  std::vector<Gtk::Button*> linkButtons_;
};

}  // namespace kanvel

#include "shell/AboutWindow.h"

#include "kanvel/BuildInfo.h"
#include "settings/L10n.h"

#include <gtkmm.h>

namespace kanvel {
namespace {

// GTK gives the first focusable widget the focus when the window opens, and in the About window
// that is the program's name, a selectable label whose whole text a focus selects.
void clearSelections(Gtk::Widget& widget) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_selectable()) label->select_region(0, 0);
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) clearSelections(*child);
}

}  // namespace

const std::vector<std::string>& AboutWindow::logoCandidates() {
  static const std::vector<std::string> candidates = {"camera-web", "camera-web-symbolic", "camera-video-symbolic"};
  return candidates;
}

AboutContent AboutWindow::content(std::string_view version, std::string_view build, bool handTrackingAvailable,
                                  const std::function<bool(const std::string&)>& themeHasIcon) {
  AboutContent content;
  content.programName = build::kProductName;
  content.version = std::string(version) + " (" + std::string(build) + ")";
  content.comments = L10n::t(handTrackingAvailable ? "about.credits" : "about.credits_face_only");
  for (const std::string& name : logoCandidates()) {
    if (themeHasIcon && themeHasIcon(name)) {
      content.logoIconName = name;
      break;
    }
  }
  return content;
}

Gtk::Window* AboutWindow::present(Gtk::Window* parent, const AboutContent& content) {
  auto* about = new Gtk::AboutDialog();
  about->set_program_name(content.programName);
  about->set_version(content.version);
  about->set_comments(content.comments);
  if (!content.logoIconName.empty()) about->set_logo_icon_name(content.logoIconName);
  about->set_hide_on_close(true);
  about->signal_hide().connect([about] { Glib::signal_idle().connect_once([about] { delete about; }); });
  if (parent) about->set_transient_for(*parent);
  about->present();
  // No caret in the name either: the focus goes nowhere until the user moves it.
  clearSelections(*about);
  about->unset_focus();
  return about;
}

}  // namespace kanvel

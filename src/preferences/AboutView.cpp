/*
 * Builds the whole About window in its constructor: a column of labels, the notices link and
 * Close. Texts are looked up once at that point, so a window already built keeps its language.
 * Afterwards only the two buttons act, one calling the stored callback with this window as parent,
 * the other closing it.
 */
#include "preferences/AboutView.h"

#include "kanvel/BuildInfo.h"
#include "settings/L10n.h"

namespace kanvel {

AboutView::AboutView(Gtk::Window& parent, std::function<void(Gtk::Window&)> showLicenses)
    : showLicenses_(std::move(showLicenses)) {
  set_transient_for(parent);
  set_modal(true);
  set_resizable(false);
  set_default_size(420, 280);
  set_size_request(420, 280);
  set_title(L10n::t("settings.advanced.about"));

  // Managed widgets belong to the container they are added to, so nothing here needs deleting.
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  box->set_margin(20);
  auto* title = Gtk::make_managed<Gtk::Label>(L10n::t("kanvel"));
  title->add_css_class("title-2");
  title->set_xalign(0);
  box->append(*title);
  auto* version = Gtk::make_managed<Gtk::Label>(L10n::t("about.version", versionText(build::kShortVersion, build::kBuildNumber)));
  version->add_css_class("dim-label");
  version->set_xalign(0);
  box->append(*version);
  for (const char* key : {"about.body", "about.warning"}) {
    auto* text = Gtk::make_managed<Gtk::Label>(L10n::t(key));
    text->set_wrap(true);
    text->set_xalign(0);
    text->set_max_width_chars(50);
    // `key` is a plain character pointer; the string_view makes this compare the text and not the
    // addresses.
    if (std::string_view(key) == "about.warning") text->add_css_class("dim-label");
    box->append(*text);
  }
  auto* notices = Gtk::make_managed<Gtk::Button>(L10n::t("about.open_licenses"));
  notices->add_css_class("link");
  notices->set_halign(Gtk::Align::START);
  notices->signal_clicked().connect([this] {
    // Calling an empty std::function would throw, so without a callback the button does nothing.
    if (showLicenses_) showLicenses_(*this);
  });
  box->append(*notices);
  // An empty box that takes up the spare height and so pushes Close to the bottom.
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_vexpand(true);
  box->append(*spacer);
  auto* closeButton = Gtk::make_managed<Gtk::Button>(L10n::t("button.close"));
  closeButton->set_halign(Gtk::Align::END);
  closeButton->add_css_class("suggested-action");
  closeButton->signal_clicked().connect([this] { close(); });
  box->append(*closeButton);
  set_child(*box);
  // Return closes the sheet.
  set_default_widget(*closeButton);
  // The notices button comes first in the focus order and, if focused, would take Return for
  // itself.
  closeButton->grab_focus();
}

std::string AboutView::versionText(std::string_view version, std::string_view build) {
  return std::string(version) + " (" + std::string(build) + ")";
}

}  // namespace kanvel

#include "updates/ForcedUpdateBanner.h"

#include "settings/L10n.h"

namespace kanvel {

ForcedUpdateBanner::ForcedUpdateBanner(AppUpdaterController& updater)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 10), updater_(updater) {
  add_css_class("kanvel-banner-danger");
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("dialog-warning-symbolic");
  icon->add_css_class("kanvel-danger");
  icon->set_valign(Gtk::Align::START);
  append(*icon);
  auto* text = Gtk::make_managed<Gtk::Label>(L10n::t("updates.forced.banner"));
  text->set_wrap(true);
  text->set_xalign(0);
  text->set_hexpand(true);
  text->set_margin_end(8);
  append(*text);
  auto* checkAgain = Gtk::make_managed<Gtk::Button>(L10n::t("updates.forced.check_again"));
  checkAgain->set_valign(Gtk::Align::START);
  checkAgain->signal_clicked().connect([this] { updater_.requestUserInitiatedCheck(); });
  append(*checkAgain);
  set_visible(updater_.requiresForcedUpdate.get());
  gate_ = updater_.requiresForcedUpdate.signalChanged.connect([this](bool required) { set_visible(required); });
}

}  // namespace kanvel

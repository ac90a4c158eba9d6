#include "preferences/ModeWizardView.h"

#include "settings/L10n.h"
#include "settings/TrackingOutputProtocol.h"

namespace kanvel {

ModeWizardView::ModeWizardView(Gtk::Window& parent, AppPreferences& preferences, bool isFirstRun,
                               std::function<void(AppUseMode)> onFinished)
    : preferences_(preferences), onFinished_(std::move(onFinished)) {
  set_transient_for(parent);
  set_modal(true);
  set_title(L10n::t("wizard.title"));
  set_default_size(520, -1);
  box_.set_margin(24);

  auto* heading = Gtk::make_managed<Gtk::Label>(L10n::t(isFirstRun ? "wizard.welcome" : "wizard.change_mode"));
  heading->add_css_class("title-2");
  heading->set_xalign(0);
  box_.append(*heading);

  auto* disclaimer = Gtk::make_managed<Gtk::Label>(L10n::t("wizard.disclaimer"));
  disclaimer->set_wrap(true);
  disclaimer->set_xalign(0);
  box_.append(*disclaimer);
  acceptDisclaimer_.set_label(L10n::t("wizard.accept_disclaimer"));
  acceptDisclaimer_.set_active(preferences_.acceptedPrivateAPIDisclaimer.get());
  box_.append(acceptDisclaimer_);
  crashReports_.set_label(L10n::t("wizard.crash_reports"));
  crashReports_.set_active(preferences_.crashReportsOptIn.get());
  box_.append(crashReports_);

  faceLink_.set_label(displayName(AppUseMode::faceLink) + " \u2014 " + summary(AppUseMode::faceLink));
  avatarStudio_.set_label(displayName(AppUseMode::avatarStudio) + " \u2014 " + summary(AppUseMode::avatarStudio));
  avatarStudio_.set_group(faceLink_);
  const bool studio = preferences_.useMode() == AppUseMode::avatarStudio;
  (studio ? avatarStudio_ : faceLink_).set_active(true);
  box_.append(faceLink_);
  box_.append(avatarStudio_);

  std::vector<Glib::ustring> names;
  for (auto protocol : allCases<TrackingOutputProtocol>()) names.push_back(displayName(protocol));
  protocol_.set_model(Gtk::StringList::create(names));
  protocol_.set_selected(static_cast<unsigned>(preferences_.outputProtocol()));
  box_.append(protocol_);
  faceLink_.signal_toggled().connect([this] { protocol_.set_sensitive(faceLink_.get_active()); });
  protocol_.set_sensitive(faceLink_.get_active());

  finishButton_.set_label(L10n::t("wizard.finish"));
  finishButton_.add_css_class("suggested-action");
  finishButton_.set_halign(Gtk::Align::END);
  finishButton_.set_sensitive(acceptDisclaimer_.get_active());
  acceptDisclaimer_.signal_toggled().connect([this] { finishButton_.set_sensitive(acceptDisclaimer_.get_active()); });
  finishButton_.signal_clicked().connect([this] { finish(); });
  box_.append(finishButton_);
  set_child(box_);
}

void ModeWizardView::finish() {
  preferences_.acceptedPrivateAPIDisclaimer = true;
  preferences_.crashReportsOptIn = crashReports_.get_active();
  const AppUseMode mode = avatarStudio_.get_active() ? AppUseMode::avatarStudio : AppUseMode::faceLink;
  if (mode == AppUseMode::faceLink) {
    const auto protocols = allCases<TrackingOutputProtocol>();
    const unsigned index = protocol_.get_selected();
    if (index < protocols.size()) preferences_.outputProtocolRaw = std::string(rawValue(protocols[index]));
  } else {
    const auto destination = enumFromRaw<AvatarVideoDestination>(preferences_.avatarVideoDestinationRaw.get())
                                 .value_or(AvatarVideoDestination::virtualCamera);
    preferences_.applyAvatarVideoDestination(destination, false);
  }
  preferences_.applyUseMode(mode);
  auto finished = onFinished_;
  hide();
  if (finished) finished(mode);
}

}  // namespace kanvel

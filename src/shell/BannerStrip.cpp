#include "shell/BannerStrip.h"
#include "platform/gtkstyle/PathText.h"

#include "shell/BannerRow.h"
#include "platform/gtkstyle/Tooltip.h"

#include "settings/L10n.h"
#include "shell/AccessibleLabel.h"

#include <algorithm>

namespace kanvel {
namespace {

struct ButtonSpec {
  const char* key;
  BannerStrip::Action action;
};

struct VariantSpec {
  const char* icon;  // empty: spinner or nothing
  const char* cssClass;
  std::vector<ButtonSpec> buttons;
};

VariantSpec specFor(BannerVariant variant) {
  using A = BannerStrip::Action;
  switch (variant) {
    case BannerVariant::moveToApplications:
      return {"folder-symbolic", "kanvel-banner-warning", {{"banner.move_to_applications_action", A::showInstallFolder}}};
    case BannerVariant::faceEngineRefused:
      return {"dialog-error-symbolic", "kanvel-banner-danger", {{"settings.tracking.copy_command", A::copyCommand}}};
    case BannerVariant::faceModelUnusable:
      return {"dialog-error-symbolic", "kanvel-banner-danger", {{"banner.tracking.open_settings_tab", A::openTrackingTab}}};
    case BannerVariant::cameraPermission:
      return {"dialog-warning-symbolic", "kanvel-banner-warning-strong",
              {{"button.open_privacy", A::openPrivacySettings}, {"button.retry", A::retryCamera}}};
    case BannerVariant::cameraSourceProblem:
      return {"dialog-warning-symbolic", "kanvel-banner-warning", {{"button.retry", A::retryCamera}}};
    case BannerVariant::vtsWaiting:
      return {"", "kanvel-banner-warning", {{"button.settings", A::openSettings}, {"button.cancel", A::cancelVTS}}};
    case BannerVariant::vtsError:
      return {"dialog-error-symbolic", "kanvel-banner-danger", {{"button.settings", A::openSettings}, {"button.retry", A::retryVTS}}};
    case BannerVariant::cameraIntrinsics: return {"", "kanvel-banner-accent", {}};
    case BannerVariant::vcamNotInstalled:
      return {"camera-video-symbolic", "kanvel-banner-warning",
              {{"settings.vcam.install", A::installVirtualCamera}, {"banner.vcam.open_settings_tab", A::openVirtualCameraTab}}};
    case BannerVariant::vcamAwaitingApproval:
      return {"dialog-warning-symbolic", "kanvel-banner-warning",
              {{"settings.vcam.open_settings", A::openCameraExtensionSettings},
               {"banner.vcam.open_settings_tab", A::openVirtualCameraTab}}};
    case BannerVariant::vcamNeedsRestart:
      return {"view-refresh-symbolic", "kanvel-banner-warning",
              {{"settings.vcam.restart_mac", A::restartComputer}, {"banner.vcam.open_settings_tab", A::openVirtualCameraTab}}};
    case BannerVariant::vcamUnseen:
    case BannerVariant::vcamServiceNotWorking:
      return {"camera-video-symbolic", "kanvel-banner-warning", {{"banner.vcam.open_settings_tab", A::openVirtualCameraTab}}};
    case BannerVariant::ndiMissing:
      return {"network-wireless-symbolic", "kanvel-banner-warning", {{"banner.vcam.open_settings_tab", A::openVirtualCameraTab}}};
    case BannerVariant::syphonUnavailable:
      return {"view-dual-symbolic", "kanvel-banner-warning", {{"banner.vcam.open_settings_tab", A::openVirtualCameraTab}}};
  }
  return {"", "kanvel-banner-warning", {}};
}

// Banners name files moved aside, folders and commands: shown as given, underscores and all.
Gtk::Label* plainLabel(const std::string& text, bool wraps, const std::string& command = {}) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  gtkstyle::showPathText(*label, text, {command});
  label->set_xalign(0);
  if (wraps) {
    label->set_wrap(true);
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  }
  return label;
}

}  // namespace

BannerStrip::BannerStrip(std::function<void(Action)> act) : Gtk::Box(Gtk::Orientation::VERTICAL), act_(std::move(act)) {}

std::optional<std::string> BannerStrip::explanationKey(Action action) {
  switch (action) {
    case Action::openPrivacySettings: return "banner.no_privacy_page";
    case Action::openCameraExtensionSettings: return "banner.vcam.no_settings_page";
    case Action::restartComputer: return "banner.vcam.restart_note";
    default: return std::nullopt;
  }
}

void BannerStrip::show(const std::vector<BannerView>& banners, bool installBusy) {
  if (built_ && banners == shown_ && installBusy == busy_) return;
  for (auto it = explanations_.begin(); it != explanations_.end();) {
    const bool stays = std::any_of(banners.begin(), banners.end(), [&](const BannerView& b) { return b.variant == it->first; });
    it = stays ? std::next(it) : explanations_.erase(it);
  }
  built_ = true;
  shown_ = banners;
  busy_ = installBusy;
  while (Gtk::Widget* child = get_first_child()) remove(*child);
  for (const BannerView& banner : banners) append(*row(banner, installBusy));
}

Gtk::Widget* BannerStrip::row(const BannerView& banner, bool installBusy) {
  const VariantSpec spec = specFor(banner.variant);
  const bool top = banner.variant == BannerVariant::moveToApplications;
  auto* row = Gtk::make_managed<Gtk::Box>();
  const Glib::RefPtr<BannerRow> layout = BannerRow::create(top || banner.variant == BannerVariant::cameraIntrinsics ? 10 : 12);
  row->set_layout_manager(layout);
  auto place = [row](Gtk::Widget& child) -> Gtk::Widget& {
    row->append(child);
    return child;
  };
  row->add_css_class(spec.cssClass);
  row->add_css_class("kanvel-banner");
  if (banner.showsProgress) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->start();
    spinner->set_valign(top ? Gtk::Align::START : Gtk::Align::CENTER);
    layout->setLeading(place(*spinner));
  } else if (*spec.icon) {
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(spec.icon);
    const bool danger = banner.variant == BannerVariant::vtsError || banner.variant == BannerVariant::faceEngineRefused ||
                        banner.variant == BannerVariant::faceModelUnusable;
    icon->add_css_class(danger ? "kanvel-danger" : "kanvel-warning");
    icon->set_valign(top ? Gtk::Align::START : Gtk::Align::CENTER);
    layout->setLeading(place(*icon));
  }
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
  column->set_hexpand(true);
  column->set_valign(top ? Gtk::Align::START : Gtk::Align::CENTER);
  Gtk::Label* message = plainLabel(banner.message, banner.variant != BannerVariant::cameraPermission, banner.command);
  if (banner.variant == BannerVariant::vtsError) message->set_lines(2), message->set_ellipsize(Pango::EllipsizeMode::END);
  if (banner.variant == BannerVariant::cameraIntrinsics) {
    message->add_css_class("kanvel-caption");
    // The accessible label is the estimate's own message, also when it is empty.
    setAccessibleLabel(*row, banner.accessibleLabel);
  }
  column->append(*message);
  if (!banner.detail.empty()) {
    Gtk::Label* detail = plainLabel(banner.detail, true, banner.command);
    detail->add_css_class("kanvel-danger");
    detail->add_css_class("kanvel-caption");
    // A refusal names a file and a command that the user may want to copy piece by piece.
    detail->set_selectable(banner.variant == BannerVariant::faceEngineRefused ||
                           banner.variant == BannerVariant::faceModelUnusable);
    column->append(*detail);
  }
  if (auto found = explanations_.find(banner.variant); found != explanations_.end()) {
    Gtk::Label* note = plainLabel(L10n::t(found->second), true);
    note->add_css_class("kanvel-caption");
    column->append(*note);
  }
  layout->setTexts(place(*column));
  for (const ButtonSpec& button : spec.buttons) {
    if (button.action == Action::copyCommand) {
      if (!banner.command.empty()) layout->addButton(place(*copyButton(banner.command, top)));
      continue;
    }
    auto* widget = Gtk::make_managed<Gtk::Button>(L10n::t(button.key));
    widget->set_valign(top ? Gtk::Align::START : Gtk::Align::CENTER);
    if (button.action == Action::installVirtualCamera) widget->set_sensitive(!installBusy);
    widget->signal_clicked().connect([this, action = button.action, variant = banner.variant] {
      if (auto key = explanationKey(action)) {
        // Deferred: the rebuild removes this very button.
        Glib::signal_idle().connect_once(sigc::track_obj([this, variant, key = *key] {
          explanations_[variant] = key;
          built_ = false;
          show(std::vector<BannerView>(shown_), busy_);
        }, *this));
        return;
      }
      Glib::signal_idle().connect_once(sigc::track_obj([this, action] {
        if (act_) act_(action);
      }, *this));
    });
    layout->addButton(place(*widget));
  }
  // Only the VTube Studio failure closes: every other banner goes once its cause does.
  if (banner.closable) layout->addButton(place(*closeButton(Action::dismissVTSError)));
  return row;
}

Gtk::Button* BannerStrip::copyButton(const std::string& command, bool top) {
  auto* button = Gtk::make_managed<Gtk::Button>(L10n::t("settings.tracking.copy_command"));
  button->set_valign(top ? Gtk::Align::START : Gtk::Align::CENTER);
  gtkstyle::setTooltip(*button, command);
  button->signal_clicked().connect([button, command] {
    button->get_clipboard()->set_text(command);
    // Said on the button itself: nothing else on screen changes when a clipboard fills.
    button->set_label(L10n::t("banner.command_copied"));
  });
  return button;
}

Gtk::Button* BannerStrip::closeButton(Action action) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_icon_name("window-close-symbolic");
  button->set_has_frame(false);
  button->set_valign(Gtk::Align::CENTER);
  gtkstyle::setTooltip(*button, L10n::t("banner.close"));
  setAccessibleLabel(*button, L10n::t("banner.close"));
  button->signal_clicked().connect([this, action] {
    // Deferred: closing rebuilds the strip, which removes this very button.
    Glib::signal_idle().connect_once(sigc::track_obj([this, action] {
      if (act_) act_(action);
    }, *this));
  });
  return button;
}

}  // namespace kanvel

#include "updates/ForcedUpdateGateView.h"

#include "settings/L10n.h"

namespace kanvel {
namespace {

void centredText(Gtk::Label& label) {
  label.set_wrap(true);
  label.set_justify(Gtk::Justification::CENTER);
  label.set_max_width_chars(52);  // about 420 pixels of body text
  label.set_halign(Gtk::Align::CENTER);
}

}  // namespace

ForcedUpdateGateView::ForcedUpdateGateView(AppUpdaterController& updater)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 20), updater_(updater) {
  set_halign(Gtk::Align::FILL);
  set_valign(Gtk::Align::CENTER);
  for (auto margin : {&Gtk::Widget::set_margin_top, &Gtk::Widget::set_margin_bottom, &Gtk::Widget::set_margin_start,
                      &Gtk::Widget::set_margin_end}) {
    (this->*margin)(32);
  }
  set_size_request(480, 280);

  icon_.set_from_icon_name("dialog-warning-symbolic");
  icon_.set_pixel_size(44);
  icon_.add_css_class("kanvel-danger");
  append(icon_);

  title_.set_markup("<span size='x-large' weight='bold'>" + Glib::Markup::escape_text(L10n::t("updates.forced.title")) +
                    "</span>");
  append(title_);

  centredText(body_);
  body_.add_css_class("dim-label");
  append(body_);

  centredText(error_);
  error_.add_css_class("kanvel-danger");
  error_.add_css_class("caption");
  append(error_);

  checkAgain_.set_label(L10n::t("updates.forced.check_again"));
  checkAgain_.signal_clicked().connect([this] { updater_.requestUserInitiatedCheck(); });
  buttons_.set_halign(Gtk::Align::CENTER);
  buttons_.append(checkAgain_);
  append(buttons_);

  auto refreshOnChange = [this](auto&&...) { refresh(); };
  connections_.push_back(updater_.minSupportedBuild.signalChanged.connect(refreshOnChange));
  connections_.push_back(updater_.lastUserFacingError.signalChanged.connect(refreshOnChange));
  connections_.push_back(updater_.requiresForcedUpdate.signalChanged.connect(refreshOnChange));
  refresh();
}

ForcedUpdateGateView::~ForcedUpdateGateView() { connections_.clear(); }

void ForcedUpdateGateView::refresh() {
  const int64_t minimum = updater_.minSupportedBuild.get();
  const bool belowMinimum = minimum >= 1 && updater_.currentBundleVersion() < minimum;
  body_.set_text(L10n::t(belowMinimum ? "updates.forced.body_min_build" : "updates.forced.body_critical"));
  const std::string error = updater_.lastUserFacingErrorText([](std::string_view key) { return L10n::t(key); });
  error_.set_text(error);
  error_.set_visible(!error.empty());
}

}  // namespace kanvel

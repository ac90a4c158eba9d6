#include "shell/MainWindowBanners.h"

#include "settings/L10n.h"

namespace kanvel {
namespace {

// The padding comes with the banner's style class, so the tint covers it too.
Gtk::Box* bannerRow(const char* cssClass) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  row->add_css_class(cssClass);
  return row;
}

Gtk::Label* message(const std::string& text) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_wrap(true);
  label->set_xalign(0);
  label->set_hexpand(true);
  return label;
}

}  // namespace

MainWindowBanners::MainWindowBanners(AppPreferences& preferences, FaceTrackerModel& model)
    : Gtk::Box(Gtk::Orientation::VERTICAL), preferences_(preferences), model_(model) {
  auto refreshOnChange = [this](auto&&...) { refresh(); };
  connections_.push_back(model_.camera().authorizationDenied.signalChanged.connect(refreshOnChange));
  connections_.push_back(model_.isEstimatingIntrinsics.signalChanged.connect(refreshOnChange));
  connections_.push_back(model_.mogeBannerMessage.signalChanged.connect(refreshOnChange));
  connections_.push_back(preferences_.storageNotice.message.signalChanged.connect(refreshOnChange));
  refresh();
}

MainWindowBanners::~MainWindowBanners() {
  connections_.clear();
}

void MainWindowBanners::refresh() {
  while (Gtk::Widget* child = get_first_child()) remove(*child);
  if (model_.camera().authorizationDenied.get()) append(*cameraPermissionBanner());
  if (model_.isEstimatingIntrinsics.get() || !model_.mogeBannerMessage.get().empty()) append(*intrinsicsBanner());
  if (!preferences_.storageNotice.message.get().empty()) append(*settingsStorageBanner());
}

Gtk::Widget* MainWindowBanners::settingsStorageBanner() {
  auto* row = bannerRow("kanvel-banner-warning");
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("dialog-warning-symbolic");
  icon->add_css_class("kanvel-warning");
  row->append(*icon);
  row->append(*message(preferences_.storageNotice.message.get()));
  auto* dismiss = Gtk::make_managed<Gtk::Button>(L10n::t("settings.storage.dismiss"));
  // Deferred: dismissing rebuilds the banners, which removes this very button.
  dismiss->signal_clicked().connect([&notice = preferences_.storageNotice] {
    Glib::signal_idle().connect_once([&notice] { notice.dismiss(); });
  });
  row->append(*dismiss);
  return row;
}

Gtk::Widget* MainWindowBanners::cameraPermissionBanner() {
  auto* row = bannerRow("kanvel-banner-warning");
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("dialog-warning-symbolic");
  icon->add_css_class("kanvel-warning");
  row->append(*icon);
  row->append(*message(L10n::t("banner.camera_denied")));
  // Linux has no privacy page to open; trying the camera again is what the user can do.
  auto* retry = Gtk::make_managed<Gtk::Button>(L10n::t("button.retry"));
  retry->signal_clicked().connect([this] { model_.start(preferences_); });
  row->append(*retry);
  return row;
}

Gtk::Widget* MainWindowBanners::intrinsicsBanner() {
  auto* row = bannerRow("kanvel-banner-accent");
  if (model_.isEstimatingIntrinsics.get()) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->start();
    row->append(*spinner);
  }
  const std::string& text = model_.mogeBannerMessage.get();
  auto* label = message(text.empty() ? L10n::t("moge.estimating") : text);
  label->add_css_class("caption");
  row->append(*label);
  gtk_accessible_update_property(GTK_ACCESSIBLE(row->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
  return row;
}

}  // namespace kanvel

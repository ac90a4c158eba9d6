#include "preferences/SettingsWindow.h"

#include "settings/L10n.h"
#include "settings/TrackingOutputProtocol.h"

namespace kanvel {
namespace {

Gtk::Box* pane() {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  box->set_margin(20);
  return box;
}

}  // namespace

SettingsWindow::SettingsWindow(AppPreferences& preferences, CrashReporting& crashReporting)
    : preferences_(preferences), crashReporting_(crashReporting) {
  set_title(L10n::t("settings.title"));
  set_default_size(640, 420);
  stack_.set_hexpand(true);
  sidebar_.set_stack(stack_);
  stack_.add(*Gtk::make_managed<Gtk::Label>(L10n::t("settings.pending")), "camera", L10n::t("tab.camera"));
  stack_.add(*privacyPane(), "privacy", L10n::t("tab.privacy"));
  stack_.add(*Gtk::make_managed<Gtk::Label>(L10n::t("settings.pending")), "tracking", L10n::t("tab.tracking"));
  stack_.add(*outputPane(), "output", L10n::t("tab.output"));
  stack_.add(*advancedPane(), "advanced", L10n::t("tab.advanced"));
  box_.append(sidebar_);
  box_.append(stack_);
  set_child(box_);
  connections_.push_back(preferences_.settingsTabRequestTick.signalChanged.connect([this](int64_t) { showRequestedTab(); }));
  showRequestedTab();
}

SettingsWindow::~SettingsWindow() {
  connections_.clear();
}

void SettingsWindow::showRequestedTab() {
  const bool avatarStudio = preferences_.useMode() == AppUseMode::avatarStudio;
  SettingsTab tab = preferences_.preferredSettingsTab.get();
  if (tab == SettingsTab::virtualCamera && !avatarStudio) tab = SettingsTab::camera;
  if (tab == SettingsTab::output && avatarStudio) tab = SettingsTab::camera;
  if (tab == SettingsTab::virtualCamera) tab = SettingsTab::camera;  // no virtual-camera pane yet
  stack_.set_visible_child(std::string(rawValue(tab)));
}

Gtk::Widget* SettingsWindow::makeSwitch(const std::string& titleKey, StoredSetting<bool>& setting,
                                        std::function<void()> toggled) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  auto* label = Gtk::make_managed<Gtk::Label>(L10n::t(titleKey));
  label->set_hexpand(true);
  label->set_xalign(0);
  auto* toggle = Gtk::make_managed<Gtk::Switch>();
  toggle->set_active(setting.get());
  toggle->property_active().signal_changed().connect([toggle, &setting, toggled] {
    if (setting.get() == toggle->get_active()) return;  // the switch only followed the setting
    setting = toggle->get_active();
    if (toggled) toggled();
  });
  connections_.push_back(setting.signalChanged.connect([toggle](bool value) {
    if (toggle->get_active() != value) toggle->set_active(value);
  }));
  row->append(*label);
  row->append(*toggle);
  return row;
}

Gtk::Widget* SettingsWindow::privacyPane() {
  auto* box = pane();
  box->append(*makeSwitch("settings.privacy.blur", preferences_.mosaicPreview));
  box->append(*makeSwitch("settings.privacy.landmarks", preferences_.showLandmarks));
  box->append(*makeSwitch("wizard.crash_reports", preferences_.crashReportsOptIn, [this] { applyCrashReporting(); }));
  return box;
}

// The choice takes effect at once: the reporter starts or closes now and the camera extension's copy
// is rewritten, rather than at the next launch.
void SettingsWindow::applyCrashReporting() {
  const AppUseMode mode = preferences_.useMode();
  crashReporting_.apply(preferences_.crashReportsOptIn.get(), mode);
}

Gtk::Widget* SettingsWindow::outputPane() {
  auto* box = pane();
  auto* label = Gtk::make_managed<Gtk::Label>(L10n::t("menu.protocol"));
  label->set_xalign(0);
  box->append(*label);
  std::vector<Glib::ustring> names;
  for (auto protocol : allCases<TrackingOutputProtocol>()) names.push_back(displayName(protocol));
  auto* picker = Gtk::make_managed<Gtk::DropDown>(Gtk::StringList::create(names));
  picker->set_selected(static_cast<unsigned>(preferences_.outputProtocol()));
  picker->property_selected().signal_changed().connect([this, picker] {
    const auto protocols = allCases<TrackingOutputProtocol>();
    if (picker->get_selected() < protocols.size()) {
      preferences_.outputProtocolRaw = std::string(rawValue(protocols[picker->get_selected()]));
    }
  });
  box->append(*picker);
  box->append(*makeSwitch("settings.output.inject_arkit", preferences_.injectARKitCustomParams));
  return box;
}

Gtk::Widget* SettingsWindow::advancedPane() {
  auto* box = pane();
  auto* label = Gtk::make_managed<Gtk::Label>(L10n::t("settings.language"));
  label->set_xalign(0);
  box->append(*label);
  std::vector<Glib::ustring> names;
  for (auto language : allCases<AppLanguage>()) names.push_back(displayName(language));
  auto* picker = Gtk::make_managed<Gtk::DropDown>(Gtk::StringList::create(names));
  picker->set_selected(static_cast<unsigned>(preferences_.language()));
  picker->property_selected().signal_changed().connect([this, picker] {
    const auto languages = allCases<AppLanguage>();
    if (picker->get_selected() < languages.size()) preferences_.setLanguage(languages[picker->get_selected()]);
  });
  box->append(*picker);
  box->append(*makeSwitch("preview.show_diagnostics", preferences_.showDiagnostics));
  box->append(*makeSwitch("updates.automatic_checks", preferences_.updatesAutomaticChecks));
  return box;
}

}  // namespace kanvel

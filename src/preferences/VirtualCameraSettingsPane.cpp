/*
 * Builds the virtual-camera pane's sections once and keeps them in step with preferences and the
 * output services. Control runs in a loop: a widget handler calls the presenter, the presenter
 * stores the change, an observed property or the presenter's signal fires, and refresh() rewrites
 * the widgets from the current state. The refreshing_ flag stops the radio and mirror handlers
 * from treating those writes as user choices. The build methods have to run before observe() and
 * refresh(), which rely on the widgets they create. The camera service is watched while the pane
 * is mapped.
 */
#include "preferences/VirtualCameraSettingsPane.h"
#include "platform/gtkstyle/Tooltip.h"

#include "preferences/PreferenceRows.h"
#include "preferences/WizardReadiness.h"
#include "settings/ConnectChanges.h"
#include "settings/L10n.h"

namespace kanvel {

namespace rows = preference_rows;

namespace {

void copyToClipboard(const std::string& text) {
  // Without a default display there is no clipboard, and the text is dropped.
  if (auto display = Gdk::Display::get_default()) display->get_clipboard()->set_text(text);
}

// Names come in allCases order, so a position in this list is also an index into allCases. The
// combo row is selected by the enum's number, so the enum has to count from 0 in that same order.
std::vector<std::string> backgroundModeNames() {
  std::vector<std::string> modes;
  for (AvatarBackgroundMode mode : allCases<AvatarBackgroundMode>()) modes.push_back(displayName(mode));
  return modes;
}

}  // namespace

VirtualCameraSettingsPane::VirtualCameraSettingsPane(Objects objects)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      objects_(objects),
      presenter_(objects.preferences, objects.vcam, objects.backgrounds, intake_,
                 [ndi = &objects.ndi, syphon = &objects.syphon] {
                   ndi->refreshAvailability();
                   syphon->refreshAvailability();
                 }),
      ndiOutput_(objects.ndi, &NDISender::advertisedSourceName),
      // Linux readers find the frame server by its socket; the name it is advertised under elsewhere is
      // no path a program here can use.
      syphonOutput_(objects.syphon, &SyphonSender::socketPath, &SyphonSender::readerCommand) {
  // Both sharing presenters have to exist before buildSharingSections() dereferences them.
  ndiPresenter_ = std::make_unique<FrameSharingSectionPresenter>(FrameSharingKeys::ndi(), objects.preferences.ndiSourceName,
                                                                 ndiOutput_, presenter_, objects.vcam, objects.clock,
                                                                 copyToClipboard);
  syphonPresenter_ = std::make_unique<FrameSharingSectionPresenter>(
      FrameSharingKeys::syphon(), objects.preferences.syphonServerName, syphonOutput_, presenter_, objects.vcam,
      objects.clock, copyToClipboard);
  AdwPreferencesPage* page = rows::page(*this);
  buildOutputSection(page);
  buildBackgroundSection(page);
  buildExtensionSection(page);
  buildSharingSections(page);
  observe();
  refresh();
  // The pane acts when it comes on screen: each visit re-reads the phase and the availability.
  signal_map().connect([this] {
    presenter_.appear();
    // The pane's own pointer is the key for watching; unmapping and the destructor end the watch
    // with the same one.
    objects_.vcam.watchService(this);
  });
  signal_unmap().connect([this] { objects_.vcam.unwatchService(this); });
}

VirtualCameraSettingsPane::~VirtualCameraSettingsPane() {
  // Ends the watch even if the pane is destroyed without being unmapped. Connections are dropped
  // before the members go, since their handlers call refresh() on the widgets and the presenter.
  // An open file dialog is hidden because its response handler captures this pane.
  objects_.vcam.unwatchService(this);
  connections_.clear();
  if (openPanel_) openPanel_->hide();
}

void VirtualCameraSettingsPane::buildOutputSection(AdwPreferencesPage* page) {
  AdwPreferencesGroup* group = rows::group(page, L10n::t("avatar.output.section"), L10n::t("avatar.output.footer"));
  AdwActionRow* picker = rows::row(group, L10n::t("avatar.destination.picker"));
  auto* radios = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
  radios->set_margin_top(6);
  radios->set_margin_bottom(6);
  Gtk::CheckButton* first = nullptr;
  for (AvatarVideoDestination destination : allCases<AvatarVideoDestination>()) {
    auto* radio = Gtk::make_managed<Gtk::CheckButton>(displayName(destination));
    if (first) radio->set_group(*first);
    else first = radio;
    radio->signal_toggled().connect([this, radio, destination] {
      // Moving to another destination toggles two buttons: the old one fires inactive and is
      // ignored, the new one fires active and is stored. The flag and the comparison with the
      // stored destination keep a write made by refresh() from being stored again.
      if (!refreshing_ && radio->get_active() && presenter_.destination() != destination) presenter_.setDestination(destination);
    });
    radios->append(*radio);
    // Kept in allCases order, because refresh() pairs buttons and destinations by index.
    destinationButtons_.push_back(radio);
  }
  rows::addSuffix(picker, *radios);
  destinationSummary_ = rows::groupCaption(group, {});
  frameRouteNote_ = rows::groupCaption(group, {}, true);
  AdwPreferencesGroup* mirrorGroup = rows::group(page, {});
  mirror_ = Gtk::make_managed<Gtk::Switch>();
  AdwActionRow* mirrorRow = rows::row(mirrorGroup, L10n::t("settings.vcam.mirror"));
  rows::addSuffix(mirrorRow, *mirror_);
  adw_action_row_set_activatable_widget(mirrorRow, GTK_WIDGET(mirror_->gobj()));
  mirror_->property_active().signal_changed().connect([this] {
    if (!refreshing_ && mirror_->get_active() != presenter_.mirror()) presenter_.setMirror(mirror_->get_active());
  });
}

void VirtualCameraSettingsPane::buildBackgroundSection(AdwPreferencesPage* page) {
  AdwPreferencesGroup* group =
      rows::group(page, L10n::t("avatar.background.section"), L10n::t("avatar.background.footer"));
  backgroundMode_ = rows::comboRow(group, L10n::t("avatar.background.mode"), backgroundModeNames(),
                                   static_cast<unsigned>(presenter_.backgroundMode()), [this](unsigned index) {
                                     const auto cases = allCases<AvatarBackgroundMode>();
                                     // With nothing selected GTK reports its invalid position, the
                                     // largest unsigned value, which this bound rejects.
                                     if (index < cases.size()) presenter_.setBackgroundMode(cases[index]);
                                   });
  swatches_ = rows::buttonStrip(group);
  for (const BackgroundSwatch& swatch : VirtualCameraPanePresenter::swatches()) {
    rows::stripButton(swatches_, swatch.label, {}, [this, swatch] { presenter_.pickSwatch(swatch); });
  }
  imageFile_ = rows::valueRow(group, L10n::t("avatar.background.file"));
  imageFile_->add_css_class("dim-label");
  imageFile_->set_wrap(false);
  // Shortens a long name in the middle, so its start and its extension both stay readable on one
  // line.
  imageFile_->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  imageButtons_ = rows::buttonStrip(group);
  rows::stripButton(imageButtons_, L10n::t("avatar.background.choose"), {}, [this] { chooseImage(); });
  clearImage_ = rows::stripButton(imageButtons_, L10n::t("avatar.background.clear"), {},
                                  [this] { presenter_.clearBackgroundImage(); });
  pickError_ = rows::groupCaption(group, {}, true);
}

void VirtualCameraSettingsPane::buildExtensionSection(AdwPreferencesPage* page) {
  extensionGroup_ = rows::group(page, L10n::t("settings.vcam.section"), L10n::t("settings.vcam.footer"));
  extensionStatus_ = rows::valueRow(extensionGroup_, L10n::t("settings.vcam.status"));
  extensionStatus_->add_css_class("dim-label");
  // The captions here start without text; refresh() fills each one and shows it just while there
  // is something to say.
  startedOutsideNote_ = rows::groupCaption(extensionGroup_, {});
  extensionError_ = rows::groupCaption(extensionGroup_, {}, true);
  reachProblem_ = rows::groupCaption(extensionGroup_, {}, true);
  readersNote_ = rows::groupCaption(extensionGroup_, {});
  openSettings_ = rows::buttonStrip(extensionGroup_);
  rows::stripButton(openSettings_, L10n::t("settings.vcam.open_settings"), {},
                                    [this] { objects_.vcam.openExtensionSettings(); });
  Gtk::Box* strip = rows::buttonStrip(extensionGroup_);
  // The position carries the meaning: refresh() treats 0 as install, 1 as reinstall and 2 as
  // uninstall. Initialisers in braces run left to right, so the buttons are also created in this
  // order.
  extensionButtons_ = {
      rows::stripButton(strip, L10n::t("settings.vcam.install"), {}, [this] { presenter_.install(); }),
      rows::stripButton(strip, L10n::t("settings.vcam.reinstall"), {}, [this] { presenter_.reinstall(); }),
      rows::stripButton(strip, L10n::t("settings.vcam.uninstall"), {}, [this] { presenter_.uninstall(); }),
  };
}

void VirtualCameraSettingsPane::buildSharingSections(AdwPreferencesPage* page) {
  ndiSection_ = std::make_unique<FrameSharingSection>(page, *ndiPresenter_, ndiOutput_, objects_.preferences.ndiSourceName);
  syphonSection_ =
      std::make_unique<FrameSharingSection>(page, *syphonPresenter_, syphonOutput_, objects_.preferences.syphonServerName);
}

void VirtualCameraSettingsPane::observe() {
  AppPreferences& p = objects_.preferences;
  VirtualCameraManager& vcam = objects_.vcam;
  auto onChange = [this](const auto&) { refresh(); };
  // The handler ignores the new value and reads the whole state again, so a new input to refresh()
  // has to be listed here too. The swatch colour is absent because refresh() does not display it.
  connectChanges(connections_, onChange, p.avatarVideoDestinationRaw, p.avatarBackgroundModeRaw,
                 p.avatarBackgroundDisplayName, p.avatarBackgroundHasImage, p.virtualCameraMirror, vcam.extensionPhase,
                 vcam.outputRoute, vcam.isSinkRunning, vcam.lastError, vcam.cameraReach, vcam.cameraVisibility,
                 vcam.serviceAnswer, vcam.unreachedService);
  // Busy and the pick error are not observable properties, so their changes arrive through the
  // presenter's own signal.
  connections_.emplace_back(presenter_.signalChanged.connect([this] { refresh(); }));
  // The destinations that cannot start say so in their names.
  connectChanges(connections_, onChange, objects_.ndi.isAvailable, objects_.syphon.isAvailable);
}

void VirtualCameraSettingsPane::refresh() {
  // Setting a widget can fire its handler at once, inside this method. The flag has to cover the
  // writes below and drop at the end, or later clicks would be ignored.
  refreshing_ = true;
  const auto destination = presenter_.destination();
  const auto destinations = allCases<AvatarVideoDestination>();
  WizardOutputState outputs;
  outputs.ndiAvailable = objects_.ndi.isAvailable.get();
  outputs.frameSharingAvailable = objects_.syphon.isAvailable.get();
  for (size_t i = 0; i < destinations.size(); ++i) {
    // Activating one button clears the others in its group, so none is switched off here. Labels
    // are rewritten on each pass because availability may have changed.
    if (destinations[i] == destination) destinationButtons_[i]->set_active(true);
    destinationButtons_[i]->set_label(WizardReadiness::choiceLabel(destinations[i], outputs));
  }
  destinationSummary_->set_text(presenter_.destinationSummary());
  const std::string routeNote = presenter_.frameRouteNote();
  frameRouteNote_->set_text(routeNote);
  frameRouteNote_->set_visible(!routeNote.empty());
  mirror_->set_active(presenter_.mirror());
  gtk_widget_set_sensitive(rows::rowOf(*mirror_), presenter_.mirrorEnabled());
  const auto mode = presenter_.backgroundMode();
  // Left alone when the row already shows the stored mode, as after a pick in the row itself.
  // Otherwise, say after an install switched the mode to image, items and selection are replaced
  // together.
  if (adw_combo_row_get_selected(backgroundMode_) != static_cast<unsigned>(mode)) {
    rows::replaceComboItems(backgroundMode_, backgroundModeNames(), static_cast<unsigned>(mode));
  }
  swatches_->set_visible(mode == AvatarBackgroundMode::color);
  gtk_widget_set_visible(rows::rowOf(*imageFile_), mode == AvatarBackgroundMode::image);
  imageFile_->set_text(presenter_.backgroundFileLabel());
  imageButtons_->set_visible(mode == AvatarBackgroundMode::image);
  clearImage_->set_sensitive(presenter_.canClearImage());
  pickError_->set_text(presenter_.pickError().value_or(""));
  pickError_->set_visible(presenter_.pickError().has_value());

  const auto section = presenter_.section();
  gtk_widget_set_visible(GTK_WIDGET(extensionGroup_), section == VirtualCameraPanePresenter::Section::cameraExtension);
  ndiSection_->setVisible(section == VirtualCameraPanePresenter::Section::ndi);
  syphonSection_->setVisible(section == VirtualCameraPanePresenter::Section::syphon);
  extensionStatus_->set_text(presenter_.statusText());
  const auto outside = presenter_.startedOutsideNote();
  startedOutsideNote_->set_text(outside.value_or(""));
  startedOutsideNote_->set_visible(outside.has_value());
  const auto& reach = objects_.vcam.cameraReach.get();
  gtkstyle::setTooltip(*extensionStatus_, reach ? reach->serviceStatus : std::string());
  const auto error = presenter_.extensionError();
  extensionError_->set_text(error.value_or(""));
  extensionError_->set_visible(error.has_value());
  const auto problem = presenter_.reachProblem();
  // An unseen camera turns the status from dim to warning, in step with the explanation shown with
  // it.
  rows::setToneClass(*extensionStatus_, problem ? "warning" : "dim-label");
  reachProblem_->set_text(problem.value_or(""));
  reachProblem_->set_visible(problem.has_value());
  const auto readers = presenter_.readersNote();
  readersNote_->set_text(readers.value_or(""));
  readersNote_->set_visible(readers.has_value());
  openSettings_->set_visible(presenter_.showsOpenSettings());
  // Sensitivity follows the busy flag for all three buttons, while visibility follows the phase.
  for (Gtk::Button* button : extensionButtons_) button->set_sensitive(!presenter_.busy());
  extensionButtons_[0]->set_visible(presenter_.offersInstall());
  extensionButtons_[1]->set_visible(presenter_.offersReinstallAndUninstall());
  extensionButtons_[2]->set_visible(presenter_.offersReinstallAndUninstall());
  // Both sections are refreshed even while hidden, so they are current when their destination is
  // picked.
  ndiSection_->refresh();
  syphonSection_->refresh();
  refreshing_ = false;
}

void VirtualCameraSettingsPane::chooseImage() {
  presenter_.beginImageChoice();
  // Held as a member because GTK does not keep a native dialog alive by itself; a local pointer
  // would release it when this method returns. A second call replaces the previous dialog.
  openPanel_ = Gtk::FileChooserNative::create(L10n::t("avatar.background.choose"), Gtk::FileChooser::Action::OPEN);
  if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) openPanel_->set_transient_for(*window);
  openPanel_->set_modal(true);
  openPanel_->set_select_multiple(false);
  auto filter = Gtk::FileFilter::create();
  // A file is listed if it matches any one of these rules, so jpg and jpeg each need a suffix. The
  // filter just helps in choosing; the presenter checks the type again.
  filter->add_mime_type("image/png");
  filter->add_mime_type("image/jpeg");
  filter->add_suffix("png");
  filter->add_suffix("jpg");
  filter->add_suffix("jpeg");
  openPanel_->add_filter(filter);
  openPanel_->signal_response().connect([this](int response) {
    if (response == static_cast<int>(Gtk::ResponseType::ACCEPT)) {
      // A file without a local path, such as one in a remote location, is passed over, because the
      // install takes a filesystem path.
      if (auto file = openPanel_->get_file(); file && !file->get_path().empty()) {
        presenter_.installBackgroundImage(file->get_path());
      }
    }
  });
  openPanel_->show();
}

}  // namespace kanvel

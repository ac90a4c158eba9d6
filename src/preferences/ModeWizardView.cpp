/*
 * Builds the wizard sheet and keeps it in step with ModeWizardModel. The constructor creates the
 * widgets for all six pages once; afterwards user input goes into the model, the model signals a
 * change, and update() writes the whole state back into the widgets. The guard updating_ keeps
 * that write from being taken for user input. One constructor wires the model to the real video
 * managers and redraws when they change, the other takes ports and outputs from its caller. The
 * virtual camera's service is watched only while its done page is shown.
 */
#include "preferences/ModeWizardView.h"
#include "platform/gtkstyle/PathText.h"

#include "preferences/CameraAccessProbe.h"
#include "platform/files/InstallLocation.h"
#include "preferences/PrivacyPanePresenter.h"
#include "preferences/WizardSetupRows.h"
#include "settings/L10n.h"
#include "video/NDISender.h"
#include "video/SyphonSender.h"

namespace kanvel {

namespace {

constexpr int kWidth = 560;
constexpr int kHeight = 460;

// Connects the model's ports to the video managers and the engine's refusal. The lambdas hold
// references, so those objects and the sheet must live as long as the ports are used.
ModeWizardPorts processPorts(Gtk::Window& sheet, ModeWizardView::VideoOutputs outputs,
                             Observable<std::optional<files::RefusedFile>>& faceEngineRefusal) {
  ModeWizardPorts ports;
  ports.faceEngineRefusal = [&faceEngineRefusal] { return faceEngineRefusal.get(); };
  ports.refreshNDIAvailability = [&ndi = outputs.ndi] { ndi.refreshAvailability(); };
  ports.refreshExtensionStatus = [&vcam = outputs.virtualCamera] { vcam.refreshStatus(); };
  ports.watchExtension = [&vcam = outputs.virtualCamera, owner = static_cast<const void*>(&sheet)](bool watching) {
    if (watching) vcam.watchService(owner);
    else vcam.unwatchService(owner);
  };
  // The main window's banner installs the same way: the status is read first, the service must lie
  // beside the application, and a refusal or failure is left in the manager's last error.
  ports.ensureExtensionReady = [&vcam = outputs.virtualCamera](std::function<void()> done) {
    vcam.ensureReadyForAvatarStudio(true, false, [done = std::move(done)](VirtualCameraManager::ExtensionPhase) { done(); });
  };
  ports.presentRestart = [&sheet] {
    // Created with plain new and no container to own it, so the response handler has to delete it.
    // The message is passed as text without markup, and the dialog is modal to the sheet.
    auto* dialog = new Gtk::MessageDialog(sheet, L10n::t("banner.vcam.needs_reboot"), false, Gtk::MessageType::INFO,
                                          Gtk::ButtonsType::OK, true);
    dialog->signal_response().connect([dialog](int) { delete dialog; });
    dialog->present();
  };
  // Device nodes have no prompt and no privacy page: without either port the button looks again.
  ports.cameraAccess = [] { return CameraAccessProbe().state(); };
  ports.runsFromInstallLocation = [] { return InstallLocation::containsRunningExecutable(); };
  return ports;
}

// Returns a function rather than a snapshot, so each call reads the managers' values of that
// moment. The initialiser is positional: its order has to follow the members of WizardOutputState.
std::function<WizardOutputState()> processOutputs(ModeWizardView::VideoOutputs outputs) {
  return [outputs] {
    auto& vcam = outputs.virtualCamera;
    auto& ndi = outputs.ndi;
    auto& sharing = outputs.syphon;
    return WizardOutputState{vcam.extensionPhase.get(), vcam.lastError.get(), ndi.isAvailable.get(), sharing.isAvailable.get(),
                             ndi.unavailableHeadline(), ndi.unavailableDetail(), sharing.unavailableHeadline(),
                             sharing.unavailableDetail(), vcam.cameraVisibility.get(), vcam.serviceAnswer.get(),
                             vcam.currentReach()};
  };
}

// Gives the model the same source the view keeps in outputs_, so the configure page and the done
// page judge the outputs by the same values.
ModeWizardPorts readingOutputs(ModeWizardPorts ports, std::function<WizardOutputState()> outputs) {
  ports.outputs = std::move(outputs);
  return ports;
}

const char* markIcon(WizardReadinessSection::Readiness mark) {
  switch (mark) {
    case WizardReadinessSection::Readiness::ready: return "emblem-ok-symbolic";
    case WizardReadinessSection::Readiness::checking: return "content-loading-symbolic";
    case WizardReadinessSection::Readiness::attention: return "dialog-warning-symbolic";
  }
  return "emblem-ok-symbolic";
}

const char* markTone(WizardReadinessSection::Readiness mark) {
  switch (mark) {
    case WizardReadinessSection::Readiness::ready: return "kanvel-success";
    case WizardReadinessSection::Readiness::checking: return "dim-label";
    case WizardReadinessSection::Readiness::attention: return "kanvel-warning";
  }
  return "kanvel-success";
}

}  // namespace

// The delegated constructor has finished before this body runs, so the widgets exist when a signal
// calls update(). The handlers ignore the value they are handed, since update() reads the outputs
// afresh. processPorts() does no more with *this than keep its address: the dialog that needs it
// is created only when a restart is presented.
ModeWizardView::ModeWizardView(Gtk::Window& parent, AppPreferences& preferences, bool isFirstRun,
                               std::function<void(AppUseMode)> onFinished, VideoOutputs outputs,
                               Observable<std::optional<files::RefusedFile>>& faceEngineRefusal,
                               std::filesystem::path crashReportsDirectory)
    : ModeWizardView(parent, preferences, isFirstRun, std::move(onFinished), processPorts(*this, outputs, faceEngineRefusal),
                     processOutputs(outputs), std::move(crashReportsDirectory)) {
  // The engine is tried once the disclaimer starts the camera, so its refusal may come while the
  // sheet is open.
  connections_.emplace_back(faceEngineRefusal.signalChanged.connect([this](const auto&) { update(); }));
  auto& vcam = outputs.virtualCamera;
  connections_.emplace_back(vcam.extensionPhase.signalChanged.connect([this](auto&&) { update(); }));
  connections_.emplace_back(vcam.lastError.signalChanged.connect([this](auto&&) { update(); }));
  connections_.emplace_back(vcam.cameraVisibility.signalChanged.connect([this](auto&&) { update(); }));
  connections_.emplace_back(vcam.serviceAnswer.signalChanged.connect([this](auto&&) { update(); }));
  connections_.emplace_back(outputs.ndi.isAvailable.signalChanged.connect([this](bool) { update(); }));
  connections_.emplace_back(outputs.ndi.unavailability.signalChanged.connect([this](const auto&) { update(); }));
  connections_.emplace_back(outputs.syphon.isAvailable.signalChanged.connect([this](bool) { update(); }));
  connections_.emplace_back(outputs.syphon.unavailability.signalChanged.connect([this](const auto&) { update(); }));
}

// The order in the body matters. dismiss is set and the widgets are built before anything can call
// them; show() then fills the drafts while its signal has no listener yet, and the closing
// update() paints the first page. An update() before build() would meet cards and setup rows that
// are still unset.
ModeWizardView::ModeWizardView(Gtk::Window& parent, AppPreferences& preferences, bool isFirstRun,
                               std::function<void(AppUseMode)> onFinished, ModeWizardPorts ports,
                               std::function<WizardOutputState()> outputs, std::filesystem::path crashReportsDirectory)
    : model_(preferences, isFirstRun, std::move(onFinished), readingOutputs(std::move(ports), outputs)),
      outputs_(std::move(outputs)),
      crashReportsDirectory_(std::move(crashReportsDirectory)) {
  set_transient_for(parent);
  set_modal(true);
  set_resizable(false);
  set_default_size(kWidth, kHeight);
  set_size_request(kWidth, kHeight);
  set_title(L10n::t("wizard.title"));
  // hide() raises no close request, so Cancel and Finish leave the sheet without passing the
  // interactive rule below.
  model_.dismiss = [this] { hide(); };
  build();
  model_.show();
  connections_.emplace_back(model_.signalChanged.connect([this] { update(); }));
  // Closing by the window manager or Escape counts as an interactive dismissal.
  signal_close_request().connect([this] { return model_.blocksInteractiveDismiss(); }, false);
  signal_hide().connect([this] { watchExtension(false); });
  update();
}

// Covers a sheet destroyed while still shown. After a hide the watch is already off and the call
// does nothing.
ModeWizardView::~ModeWizardView() { watchExtension(false); }

// Passes on only changes: update() calls this at every refresh, and repeated equal values stop at
// the first line, so the port sees starts and stops in turn.
void ModeWizardView::watchExtension(bool watching) {
  if (watching == watchingExtension_) return;
  watchingExtension_ = watching;
  if (model_.ports().watchExtension) model_.ports().watchExtension(watching);
}

// The label is managed, so the container it is appended to owns it; the returned reference is good
// for as long as that container keeps it. WORD_CHAR lets a word longer than the line, such as a
// path, break in the middle.
Gtk::Label& ModeWizardView::makeText(const std::string& text, bool secondary) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_wrap(true);
  label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  label->set_xalign(0);
  label->set_halign(Gtk::Align::FILL);
  fitToWidth(*label);
  if (secondary) label->add_css_class("dim-label");
  return *label;
}

void ModeWizardView::fitToWidth(Gtk::Label& label) {
  // A wrapping label asks for its whole text on one line; the fixed-size sheet would grow to that.
  label.set_max_width_chars(1);
  // Expanding gives the label the width the sheet has to spare, so the text wraps at that width
  // and not after one character.
  label.set_hexpand(true);
}

// Tones exclude one another: all of them are removed before one is added, and null leaves the
// widget with none. Other classes, such as caption, stay. A new tone has to be added to the list,
// or it would remain beside the next one.
void ModeWizardView::setTone(Gtk::Widget& widget, const char* cssClass) {
  for (const char* tone : {"kanvel-success", "kanvel-warning", "kanvel-danger", "kanvel-accent", "dim-label"}) {
    widget.remove_css_class(tone);
  }
  if (cssClass) widget.add_css_class(cssClass);
}

void ModeWizardView::build() {
  title_.add_css_class("heading");
  title_.set_hexpand(true);
  title_.set_xalign(0);
  header_.set_margin(16);
  header_.append(title_);
  cancel_.set_label(L10n::t("button.cancel"));
  cancel_.signal_clicked().connect([this] { model_.cancel(); });
  header_.append(cancel_);

  pages_.set_vexpand(true);
  pages_.set_transition_type(Gtk::StackTransitionType::SLIDE_LEFT_RIGHT);
  // Pages are added under stepName(), the same string update() uses to show one. Their order is
  // that of the steps, which makes the slide go one way for Continue and the other for Back.
  const std::pair<const char*, Gtk::Widget*> pages[] = {
      {ModeWizardModel::stepName(WizardStep::disclaimer), &buildDisclaimer()},
      {ModeWizardModel::stepName(WizardStep::crashReports), &buildCrashReports()},
      {ModeWizardModel::stepName(WizardStep::setup), &buildSetup()},
      {ModeWizardModel::stepName(WizardStep::choose), &buildChoose()},
      {ModeWizardModel::stepName(WizardStep::configure), &buildConfigure()},
      {ModeWizardModel::stepName(WizardStep::done), &buildDone()}};
  for (const auto& [name, page] : pages) {
    page->set_margin(20);
    page->set_valign(Gtk::Align::START);
    page->set_halign(Gtk::Align::FILL);
    // A page scrolls rather than grow the fixed sheet: the last one may say why face tracking and
    // the camera service cannot start, each with its file and command.
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    // No horizontal scrolling: the page gets the sheet's width, so its labels wrap, and only the
    // height can overflow into a scroll bar.
    scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller->set_child(*page);
    pages_.add(*scroller, name);
  }

  back_.set_label(L10n::t("use_mode.wizard.back"));
  back_.signal_clicked().connect([this] { model_.back(); });
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_hexpand(true);
  primary_.add_css_class("suggested-action");
  primary_.signal_clicked().connect([this] { model_.advance(); });
  footer_.set_margin(16);
  footer_.append(back_);
  footer_.append(*spacer);
  footer_.append(primary_);
  set_default_widget(primary_);

  root_.append(header_);
  root_.append(*Gtk::make_managed<Gtk::Separator>());
  root_.append(pages_);
  root_.append(*Gtk::make_managed<Gtk::Separator>());
  root_.append(footer_);
  set_child(root_);

  auto shortcuts = Gtk::ShortcutController::create();
  // Escape follows the Cancel button: it acts only when that is shown. True is returned either
  // way, so the key counts as handled and goes no further.
  shortcuts->add_shortcut(Gtk::Shortcut::create(
      Gtk::KeyvalTrigger::create(GDK_KEY_Escape), Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
        if (model_.showsCancel()) model_.cancel();
        return true;
      })));
  add_controller(shortcuts);
}

Gtk::Widget& ModeWizardView::buildDisclaimer() {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 14);
  box->append(makeText(L10n::t("onboarding.disclaimer.body")));
  disclaimerBox_.set_label(L10n::t("onboarding.disclaimer.accept"));
  // set_active() in update() raises toggled as well; the flag tells that apart from a click. The
  // other toggle handlers use the same test.
  disclaimerBox_.signal_toggled().connect([this] {
    if (!updating_) model_.setAcceptedDisclaimer(disclaimerBox_.get_active());
  });
  box->append(disclaimerBox_);
  return *box;
}

Gtk::Widget& ModeWizardView::buildCrashReports() {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 14);
  box->append(makeText(L10n::t("onboarding.crash_reports.body")));
  crashBox_.set_label(PrivacyPanePresenter::wizardCrashReportsLabel());
  crashBox_.signal_toggled().connect([this] {
    if (!updating_) model_.setCrashReportsOptInDraft(crashBox_.get_active());
  });
  box->append(crashBox_);
  auto& footnote = makeText(PrivacyPanePresenter::wizardCrashReportsFootnote(crashReportsDirectory_));
  footnote.add_css_class("caption");
  box->append(footnote);
  return *box;
}

Gtk::Widget& ModeWizardView::buildSetup() {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 14);
  box->append(makeText(L10n::t("onboarding.setup.intro")));
  // Asked here only for the number of rows and their titles. The icons, details and the button's
  // visibility follow the real state and are set by updateSetup().
  const auto rows = WizardSetupRows::rows(true, CameraAccessState::notDetermined);
  for (size_t i = 0; i < rows.size(); ++i) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_icon_size(Gtk::IconSize::LARGE);
    icon->set_valign(Gtk::Align::START);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    column->set_hexpand(true);
    auto* title = Gtk::make_managed<Gtk::Label>(L10n::t(rows[i].titleKey));
    title->add_css_class("heading");
    title->set_xalign(0);
    auto& detail = makeText("");
    detail.add_css_class("caption");
    column->append(*title);
    column->append(detail);
    Gtk::Button* button = nullptr;
    // Row 1, the second, is the camera's and the one with a button. The others store a null
    // button, which updateSetup() checks for.
    if (i == 1) {
      button = Gtk::make_managed<Gtk::Button>(L10n::t("onboarding.setup.camera_button"));
      button->set_halign(Gtk::Align::START);
      button->signal_clicked().connect([this] { model_.requestCameraAccess(); });
      column->append(*button);
    }
    row->append(*icon);
    row->append(*column);
    box->append(*row);
    setupRows_[i] = {icon, &detail, button};
  }
  return *box;
}

Gtk::Button& ModeWizardView::buildModeCard(AppUseMode mode) {
  auto* card = Gtk::make_managed<Gtk::Button>();
  card->add_css_class("kanvel-mode-card");
  card->set_hexpand(true);
  card->set_size_request(-1, 160);
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  content->set_margin(14);
  content->set_valign(Gtk::Align::START);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name(mode == AppUseMode::faceLink ? "network-wireless-symbolic" : "camera-web-symbolic");
  icon->set_pixel_size(28);
  icon->set_halign(Gtk::Align::START);
  auto* name = Gtk::make_managed<Gtk::Label>(displayName(mode));
  name->add_css_class("heading");
  name->set_xalign(0);
  auto& text = makeText(summary(mode));
  text.add_css_class("caption");
  content->append(*icon);
  content->append(*name);
  content->append(text);
  card->set_child(*content);
  card->signal_clicked().connect([this, mode] { model_.select(mode); });
  // Face Link goes to slot 0 and Avatar Studio to slot 1; update() turns a slot back into a mode
  // by the same rule, so the two have to change together.
  const size_t index = mode == AppUseMode::faceLink ? 0 : 1;
  cards_[index] = card;
  cardIcons_[index] = icon;
  return *card;
}

Gtk::Widget& ModeWizardView::buildChoose() {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 16);
  box->append(makeText(L10n::t("use_mode.wizard.choose_body")));
  auto* cards = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  cards->set_homogeneous(true);
  cards->append(buildModeCard(AppUseMode::faceLink));
  cards->append(buildModeCard(AppUseMode::avatarStudio));
  box->append(*cards);
  return *box;
}

// Builds the sections of both modes on one page, since the choice can change by going back;
// updateConfigure() shows the one that applies. The switch warning lies outside both and can
// appear with either.
Gtk::Widget& ModeWizardView::buildConfigure() {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  faceLinkConfig_.append(makeText(L10n::t("use_mode.wizard.face_link_config")));
  auto* protocolLabel = Gtk::make_managed<Gtk::Label>(L10n::t("settings.output.protocol"));
  protocolLabel->set_xalign(0);
  faceLinkConfig_.append(*protocolLabel);
  Gtk::CheckButton* group = nullptr;
  for (auto protocol : allCases<TrackingOutputProtocol>()) {
    auto* radio = Gtk::make_managed<Gtk::CheckButton>(displayName(protocol));
    // Joining the previous button's group is enough to put all of them into one, so that a new
    // choice clears the last. The buttons are stored in allCases order, by which updateConfigure()
    // finds them.
    if (group) radio->set_group(*group);
    group = radio;
    radio->signal_toggled().connect([this, radio, protocol] {
      // A change raises toggled twice, for the button that goes off and the one that comes on;
      // only the latter carries the choice.
      if (!updating_ && radio->get_active()) model_.setDraftProtocol(protocol);
    });
    protocolButtons_.push_back(radio);
    faceLinkConfig_.append(*radio);
  }
  box->append(faceLinkConfig_);

  avatarConfig_.append(makeText(L10n::t("use_mode.wizard.avatar_config")));
  auto* heading = Gtk::make_managed<Gtk::Label>(L10n::t("avatar.destination.picker"));
  heading->add_css_class("heading");
  heading->set_xalign(0);
  avatarConfig_.append(*heading);
  // Two columns: a destination that cannot start says so in its name, and four such names side
  // by side would widen the fixed-size sheet.
  auto* radios = Gtk::make_managed<Gtk::Grid>();
  radios->set_column_spacing(12);
  radios->set_row_spacing(4);
  radios->set_column_homogeneous(true);
  // The picker's label is the heading above it, kept for assistive technologies only.
  gtk_accessible_update_property(GTK_ACCESSIBLE(radios->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 L10n::t("avatar.destination.picker").c_str(), -1);
  group = nullptr;
  for (auto destination : allCases<AvatarVideoDestination>()) {
    auto* radio = Gtk::make_managed<Gtk::CheckButton>(displayName(destination));
    if (group) radio->set_group(*group);
    group = radio;
    radio->signal_toggled().connect([this, radio, destination] {
      if (!updating_ && radio->get_active()) model_.setDraftDestination(destination);
    });
    const int index = static_cast<int>(destinationButtons_.size());
    destinationButtons_.push_back(radio);
    // Fills row by row: index 0 lands in column 0 of row 0, index 1 in column 1 of row 0, and
    // index 3 in column 1 of row 1.
    radios->attach(*radio, index % 2, index / 2);
  }
  avatarConfig_.append(*radios);
  for (Gtk::Label* label : {&destinationSummary_, &destinationHint_, &destinationWarning_}) {
    label->set_wrap(true);
    fitToWidth(*label);
    label->set_xalign(0);
    label->add_css_class("dim-label");
    avatarConfig_.append(*label);
  }
  destinationSummary_.add_css_class("caption");
  // Paths a user may want to copy into a terminal.
  destinationWarning_.set_selectable(true);
  destinationWarning_.add_css_class("caption");
  // Has to follow the loop: it takes away the dim-label class given there, so the warning colour
  // is the only tone left.
  setTone(destinationWarning_, "kanvel-warning");
  auto* modelRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  modelRow->append(*Gtk::make_managed<Gtk::Label>(L10n::t("settings.advanced.vrm_model")));
  vrmName_.add_css_class("dim-label");
  modelRow->append(vrmName_);
  avatarConfig_.append(*modelRow);
  box->append(avatarConfig_);

  switchWarning_.set_wrap(true);
  fitToWidth(switchWarning_);
  switchWarning_.set_xalign(0);
  switchWarning_.add_css_class("caption");
  switchWarning_.add_css_class("kanvel-warning");
  box->append(switchWarning_);
  return *box;
}

// Lays out every part the done page may need; updateDone() fills and shows them by the current
// state. The refusal and the readiness section are separate, so both can be on the page together.
Gtk::Widget& ModeWizardView::buildDone() {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  doneMark_.set_pixel_size(48);
  doneMark_.set_halign(Gtk::Align::START);
  box->append(doneMark_);
  doneBody_.set_wrap(true);
  fitToWidth(doneBody_);
  doneBody_.set_xalign(0);
  box->append(doneBody_);
  engineRefusal_.set_wrap(true);
  engineRefusal_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  fitToWidth(engineRefusal_);
  engineRefusal_.set_xalign(0);
  engineRefusal_.add_css_class("caption");
  engineRefusal_.add_css_class("kanvel-danger");
  box->append(engineRefusal_);
  engineCopy_.set_label(L10n::t("settings.tracking.copy_command"));
  engineCopy_.set_halign(Gtk::Align::START);
  engineCopy_.signal_clicked().connect([this] {
    // engineCommand_ is read at the click, so what is copied is the command last shown. The new
    // label stays until updateDone() sees a different command.
    engineCopy_.get_clipboard()->set_text(engineCommand_);
    engineCopy_.set_label(L10n::t("banner.command_copied"));
  });
  box->append(engineCopy_);
  for (Gtk::Label* label : {&sectionText_, &sectionDetail_, &sectionError_}) {
    label->set_wrap(true);
    fitToWidth(*label);
    label->set_xalign(0);
    doneSection_.append(*label);
  }
  sectionDetail_.set_selectable(true);
  sectionDetail_.add_css_class("caption");
  sectionError_.add_css_class("caption");
  sectionError_.add_css_class("kanvel-danger");
  sectionButton_.set_halign(Gtk::Align::START);
  // One handler serves whatever the section offers: updateDone() keeps sectionAction_ current, and
  // the switch reads it at the click.
  sectionButton_.signal_clicked().connect([this] {
    switch (sectionAction_) {
      case WizardReadinessSection::Action::install: model_.installExtension(); break;
      case WizardReadinessSection::Action::openExtensionSettings: model_.openExtensionSettings(); break;
      case WizardReadinessSection::Action::restart: model_.presentRestart(); break;
      case WizardReadinessSection::Action::none: break;
    }
  });
  doneSection_.append(sectionButton_);
  box->append(doneSection_);
  return *box;
}

// Redraws the whole sheet from the model, whatever changed. The widget writes lie between the two
// settings of updating_, because set_active() calls the toggle handlers at once and they would
// send the values back as if the user had chosen them.
void ModeWizardView::update() {
  updating_ = true;
  title_.set_text(L10n::t(model_.stepTitleKey()));
  // Hidden but still allocated, so the header keeps its height and the divider does not jump.
  cancel_.set_child_visible(model_.showsCancel());
  cancel_.set_sensitive(model_.showsCancel());
  back_.set_visible(model_.showsBack());
  primary_.set_label(L10n::t(model_.primaryLabelKey()));
  primary_.set_sensitive(model_.canContinue());
  pages_.set_visible_child(ModeWizardModel::stepName(model_.currentStep()));
  disclaimerBox_.set_active(model_.acceptedDisclaimer());
  crashBox_.set_active(model_.crashReportsOptInDraft());
  updateSetup();
  for (size_t i = 0; i < cards_.size(); ++i) {
    const bool selected = model_.selected() == (i == 0 ? AppUseMode::faceLink : AppUseMode::avatarStudio);
    if (selected) cards_[i]->add_css_class("selected");
    else cards_[i]->remove_css_class("selected");
    setTone(*cardIcons_[i], selected ? "kanvel-accent" : "dim-label");
  }
  updateConfigure();
  updateDone();
  updating_ = false;
  // The same three conditions under which enteredStep() sets the service up, plus visibility.
  // Asked at every update, so going back or choosing another destination ends the watch.
  watchExtension(get_visible() && model_.currentStep() == WizardStep::done && model_.selected() == AppUseMode::avatarStudio &&
                 model_.draftDestination() == AvatarVideoDestination::virtualCamera);
}

void ModeWizardView::updateSetup() {
  const bool located = model_.ports().runsFromInstallLocation ? model_.ports().runsFromInstallLocation() : true;
  const auto rows = WizardSetupRows::rows(located, model_.cameraAuth(), model_.cameraLookedAgain());
  for (size_t i = 0; i < rows.size(); ++i) {
    auto& widgets = setupRows_[i];
    widgets.icon->set_from_icon_name(rows[i].ok ? "emblem-ok-symbolic" : "dialog-warning-symbolic");
    setTone(*widgets.icon, rows[i].ok ? "kanvel-success" : "kanvel-warning");
    widgets.detail->set_text(L10n::t(rows[i].detailKey));
    if (widgets.button) widgets.button->set_visible(!rows[i].buttonKey.empty());
  }
}

// Anything other than Face Link shows the avatar section, an empty selection included; the choose
// step does not let the user get here without one.
void ModeWizardView::updateConfigure() {
  const bool faceLink = model_.selected() == AppUseMode::faceLink;
  faceLinkConfig_.set_visible(faceLink);
  avatarConfig_.set_visible(!faceLink);
  const auto protocols = allCases<TrackingOutputProtocol>();
  for (size_t i = 0; i < protocols.size(); ++i) protocolButtons_[i]->set_active(protocols[i] == model_.draftProtocol());
  const auto destinations = allCases<AvatarVideoDestination>();
  // Read once per pass, so the labels and the warning below come from the same reading of the
  // outputs.
  const WizardOutputState outputs = outputs_ ? outputs_() : WizardOutputState{};
  for (size_t i = 0; i < destinations.size(); ++i) {
    destinationButtons_[i]->set_active(destinations[i] == model_.draftDestination());
    destinationButtons_[i]->set_label(WizardReadiness::choiceLabel(destinations[i], outputs));
  }
  destinationSummary_.set_text(summary(model_.draftDestination()));
  destinationHint_.set_text(L10n::t(ModeWizardModel::destinationHintKey(model_.draftDestination())));
  const std::string cannotStart = WizardReadiness::configureWarning(model_.draftDestination(), outputs);
  destinationWarning_.set_visible(!cannotStart.empty());
  gtkstyle::showPathText(destinationWarning_, cannotStart);
  vrmName_.set_text(model_.vrmDisplayName());
  const std::string warning = model_.configureWarningKey();
  switchWarning_.set_visible(!warning.empty());
  switchWarning_.set_text(warning.empty() ? "" : L10n::t(warning));
}

void ModeWizardView::updateDone() {
  const auto refusal = model_.faceEngineRefusal();
  const WizardDoneHeader header = model_.doneHeader();
  doneMark_.set_from_icon_name(markIcon(header.mark));
  setTone(doneMark_, markTone(header.mark));
  doneBody_.set_text(model_.doneBody());
  engineRefusal_.set_visible(refusal.has_value());
  const std::string command = refusal ? refusal->command : std::string();
  gtkstyle::showPathText(engineRefusal_, refusal ? refusal->paragraph() : "", {command});
  // Compared before the member is overwritten: an update for some other reason leaves the copied
  // label alone, while a new or vanished command brings the copy label back.
  if (command != engineCommand_) engineCopy_.set_label(L10n::t("settings.tracking.copy_command"));
  engineCommand_ = command;
  engineCopy_.set_visible(!engineCommand_.empty());
  const std::optional<WizardReadinessSection> readiness = model_.readiness();
  doneSection_.set_visible(readiness.has_value());
  // With no section, as in Face Link, the old contents stay in the hidden box, button and action
  // included. When a section comes back, the lines below replace them in the same pass that shows
  // the box.
  if (!readiness) return;
  const WizardReadinessSection& section = *readiness;
  sectionText_.set_visible(!section.textKey.empty());
  sectionText_.set_text(section.textKey.empty() ? "" : L10n::t(section.textKey));
  // Text and detail share one tone, so they change between warning and dim together; the error
  // text keeps the danger class from buildDone().
  const char* tone = section.tone == WizardReadinessSection::Tone::warning ? "kanvel-warning" : "dim-label";
  setTone(sectionText_, tone);
  sectionDetail_.set_visible(!section.detailText.empty());
  sectionDetail_.set_text(section.detailText);
  setTone(sectionDetail_, tone);
  sectionError_.set_visible(!section.errorText.empty());
  sectionError_.set_text(section.errorText);
  sectionAction_ = section.action;
  sectionButton_.set_visible(section.action != WizardReadinessSection::Action::none);
  // An empty key leaves the previous label in place. Sensitivity is set apart from visibility, so
  // an action can be shown while it cannot be pressed.
  if (!section.actionKey.empty()) sectionButton_.set_label(L10n::t(section.actionKey));
  sectionButton_.set_sensitive(section.actionEnabled);
}

}  // namespace kanvel

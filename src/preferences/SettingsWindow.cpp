#include "preferences/SettingsWindow.h"

#include "preferences/AdvancedSettingsPane.h"
#include "preferences/CameraSettingsPane.h"
#include "preferences/OutputSettingsPane.h"
#include "preferences/PrivacySettingsPane.h"
#include "preferences/TrackingSettingsPane.h"
#include "preferences/VirtualCameraSettingsPane.h"
#include "settings/L10n.h"

#include <adwaita.h>

namespace kanvel {
namespace {

std::string tabLabelKey(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::camera: return "tab.camera";
    case SettingsTab::virtualCamera: return "tab.virtual_camera";
    case SettingsTab::privacy: return "tab.privacy";
    case SettingsTab::tracking: return "tab.tracking";
    case SettingsTab::output: return "tab.output";
    case SettingsTab::advanced: return "tab.advanced";
  }
  return "tab.camera";
}

}  // namespace

SettingsWindow::SettingsWindow(Objects objects) : objects_(std::move(objects)) {
  adw_init();
  set_size_request(520, 480);
  set_default_size(720, 560);
  buildContent();
  // Rebuilt on a later turn: the language picker that caused the change is still in its handler.
  languageConnection_ = objects_.preferences.languageRaw.signalChanged.connect([this](const std::string&) {
    Glib::signal_idle().connect_once(sigc::mem_fun(*this, &SettingsWindow::buildContent));
  });
}

SettingsWindow::~SettingsWindow() {
  languageConnection_ = {};
  clearContent();
}

void SettingsWindow::clearContent() {
  contentConnections_.clear();
  if (box_) releaseStack();
  panes_.clear();
  unset_child();
  box_.reset();
  frame_.reset();
}

void SettingsWindow::buildContent() {
  // Rebuilt for a new language, the window stays on the tab the user was on (the language picker's
  // own, usually), not on the last request.
  const bool rebuilding = frame_ != nullptr;
  const SettingsTab onShow = rebuilding ? frame_->selectedTab() : SettingsTab::camera;
  clearContent();
  set_title(L10n::t("settings.title"));
  frame_ = std::make_unique<SettingsFramePresenter>(objects_.preferences);
  box_ = std::make_unique<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
  set_child(*box_);
  syncPages();
  contentConnections_.emplace_back(frame_->signalTabsChanged.connect([this] { syncPages(); }));
  contentConnections_.emplace_back(frame_->signalSelectedTabChanged.connect([this](SettingsTab tab) {
    if (!stack_->get_child_by_name(std::string(rawValue(tab)))) return;  // a hidden tab stays selected until the next request
    followingStack_ = true;
    stack_->set_visible_child(std::string(rawValue(tab)));
    followingStack_ = false;
  }));
  if (rebuilding) {
    frame_->select(SettingsFramePresenter::resolvedTab(onShow, objects_.preferences.useModeRaw.get()));
  } else {
    showRequestedTab();
  }
}

// The stack has no way to insert a page in the middle, so a new tab set gets a new stack and sidebar
// holding the panes in the tabs' own order; a pane that stays keeps its state.
void SettingsWindow::syncPages() {
  const std::vector<SettingsTab> tabs = frame_->tabs();
  if (stack_ && tabs == shownTabs_) return;
  releaseStack();
  shownTabs_ = tabs;
  stack_ = std::make_unique<Gtk::Stack>();
  sidebar_ = std::make_unique<Gtk::StackSidebar>();
  stack_->set_hexpand(true);
  followingStack_ = true;
  for (SettingsTab tab : tabs) stack_->add(paneFor(tab), std::string(rawValue(tab)), L10n::t(tabLabelKey(tab)));
  if (stack_->get_child_by_name(std::string(rawValue(frame_->selectedTab())))) {
    stack_->set_visible_child(std::string(rawValue(frame_->selectedTab())));
  }
  followingStack_ = false;
  sidebar_->set_stack(*stack_);
  keepTabInThePage(*sidebar_);
  box_->append(*sidebar_);
  box_->append(*stack_);
  // A click on the sidebar changes only the tab on show.
  stackConnection_ = stack_->property_visible_child_name().signal_changed().connect([this] {
    if (followingStack_) return;
    if (auto tab = enumFromRaw<SettingsTab>(std::string(stack_->get_visible_child_name()))) frame_->select(*tab);
  });
}

// The sidebar's list moves its selection with the focus, so Tab from a row went to the next row and
// switched tab; the arrow keys move between tabs, and Tab (or Shift+Tab) goes on into the page.
void SettingsWindow::keepTabInThePage(Gtk::StackSidebar& sidebar) {
  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) {
        const bool tab = keyval == GDK_KEY_Tab || keyval == GDK_KEY_KP_Tab || keyval == GDK_KEY_ISO_Left_Tab;
        if (!tab || !stack_) return false;
        const bool back = keyval == GDK_KEY_ISO_Left_Tab || (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
        Gtk::Widget* page = stack_->get_visible_child();
        return page && page->child_focus(back ? Gtk::DirectionType::TAB_BACKWARD : Gtk::DirectionType::TAB_FORWARD);
      },
      false);
  sidebar.add_controller(keys);
}

// The sidebar goes first, so that it never sees the pages leave; then the panes leave the stack,
// which they outlive.
void SettingsWindow::releaseStack() {
  stackConnection_ = {};
  if (sidebar_) box_->remove(*sidebar_);
  sidebar_.reset();
  if (stack_) {
    for (const auto& [tab, widget] : panes_) {
      if (widget->get_parent() == stack_.get()) stack_->remove(*widget);
    }
    box_->remove(*stack_);
  }
  stack_.reset();
  shownTabs_.clear();
}

Gtk::Widget& SettingsWindow::paneFor(SettingsTab tab) {
  std::unique_ptr<Gtk::Widget>& slot = panes_[tab];
  if (slot) return *slot;
  AppPreferences& preferences = objects_.preferences;
  switch (tab) {
    case SettingsTab::camera:
      slot = std::make_unique<CameraSettingsPane>(preferences, objects_.makeCameraTarget(), objects_.meterStore);
      break;
    case SettingsTab::virtualCamera:
      slot = std::make_unique<VirtualCameraSettingsPane>(VirtualCameraSettingsPane::Objects{
          preferences, objects_.vcam, objects_.ndi, objects_.syphon, objects_.backgrounds, objects_.clock});
      break;
    case SettingsTab::privacy:
      slot = std::make_unique<PrivacySettingsPane>(preferences, objects_.crashReporting);
      break;
    case SettingsTab::tracking:
      slot = std::make_unique<TrackingSettingsPane>(preferences, objects_.tracker, objects_.tuning);
      break;
    case SettingsTab::output:
      slot = std::make_unique<OutputSettingsPane>(
          OutputSettingsPane::Objects{preferences, objects_.vts, objects_.ifacial, objects_.vmc, resolver_});
      break;
    case SettingsTab::advanced:
      slot = std::make_unique<AdvancedSettingsPane>(preferences, objects_.updater, objects_.showLicenses);
      break;
  }
  return *slot;
}

void SettingsWindow::open() {
  if (!get_visible()) showRequestedTab();
  present();
}

void SettingsWindow::showRequestedTab() { frame_->appear(); }

Gtk::Widget* SettingsWindow::pane(SettingsTab tab) {
  auto found = panes_.find(tab);
  if (found == panes_.end() || !found->second->get_parent()) return nullptr;
  return found->second.get();
}

SettingsTab SettingsWindow::visibleTab() const {
  return enumFromRaw<SettingsTab>(std::string(stack_->get_visible_child_name())).value_or(SettingsTab::camera);
}

}  // namespace kanvel

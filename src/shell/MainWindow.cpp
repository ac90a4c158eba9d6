#include "shell/MainWindow.h"
#include "platform/gtkstyle/Tooltip.h"

#include "settings/L10n.h"
#include "shell/RenderCache.h"
#include "shell/RotatedTitle.h"
#include "shell/SidePanelRules.h"

namespace kanvel {

// The key window's focus as the side-panel rebuild sees it.
class MainWindow::Focus : public KeyWindowFocus {
 public:
  explicit Focus(Gtk::Window& window) : window_(window) {}
  bool isEditingText() const override {
    const Gtk::Widget* focused = window_.get_focus();
    return focused && (dynamic_cast<const Gtk::Text*>(focused) || dynamic_cast<const Gtk::TextView*>(focused) ||
                       dynamic_cast<const Gtk::Editable*>(focused));
  }
  void resignFirstResponder() override { gtk_window_set_focus(window_.gobj(), nullptr); }

 private:
  Gtk::Window& window_;
};

namespace {

MainWindowRuntime::Ports withFocus(MainWindowRuntime::Ports ports, KeyWindowFocus& focus) {
  return MainWindowRuntime::Ports{ports.preferences, ports.mounts, ports.panelSession, ports.ifacial, ports.vmc, ports.vts,
                                  ports.video, ports.clock, focus, ports.applyTrackingPreferences,
                                  ports.runAfterOnboarding, ports.writeNativeDebugDump, ports.revealFolder};
}

}  // namespace

MainWindow::MainWindow(const Glib::RefPtr<Gtk::Application>& application, MainWindowRuntime::Ports ports, Content content)
    : Gtk::ApplicationWindow(application),
      preferences_(ports.preferences),
      session_(ports.panelSession),
      content_(std::move(content)),
      focus_(std::make_unique<Focus>(*this)),
      ports_(withFocus(std::move(ports), *focus_)) {
  // The title comes from the main string table, not the in-app language override.
  set_title(L10n::lookup(L10n::mainBundle(), "kanvel"));
  set_default_size(1024, 640);
  set_show_menubar(true);

  root_.append(statusSlot_);
  root_.append(bannerSlot_);
  root_.append(split_);
  split_.set_vexpand(true);
  stageSlot_.set_hexpand(true);
  stageSlot_.set_vexpand(true);
  split_.append(stageSlot_);
  split_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL));
  split_.append(panelSlot_);
  set_child(root_);
  updateMinimumSize();

  connections_.push_back(preferences_.showBlendshapePanel.signalChanged.connect([this](bool) {
    rebuildSplit();
    updateMinimumSize();
  }));
  auto rebuild = [this](const std::string&) { rebuildSplit(); };
  connections_.push_back(preferences_.useModeRaw.signalChanged.connect(rebuild));
  connections_.push_back(preferences_.outputProtocolRaw.signalChanged.connect(rebuild));
  connections_.push_back(preferences_.visualizationModeRaw.signalChanged.connect(rebuild));
  connections_.push_back(session_.expressionSideTab.signalChanged.connect([this](auto) { rebuildSplit(); }));
  connections_.push_back(preferences_.showDiagnostics.signalChanged.connect([this](bool) { rebuildSplit(); }));
  // The language is the content's identity: a new language gets a new content with fresh state.
  connections_.push_back(preferences_.languageRaw.signalChanged.connect([this](const std::string&) { replaceContent(); }));

  replaceContent();
}

MainWindow::~MainWindow() {
  rebuildIdle_.disconnect();
  connections_.clear();
  contentConnections_.clear();
  runtime_->disappear();
}

void MainWindow::replaceContent() {
  // The new content appears before the old one goes, so the mount count never passes through zero
  // and tracking and outputs keep running across the swap.
  contentConnections_.clear();
  auto previousRuntime = std::move(runtime_);

  runtime_ = std::make_unique<MainWindowRuntime>(ports_);
  contentConnections_.push_back(runtime_->sidePanelRemountEpoch.signalChanged.connect([this](int64_t) { rebuildSplit(); }));
  contentConnections_.push_back(runtime_->showModeWizard.signalChanged.connect([this](bool show) {
    if (!show || !content_.presentModeWizard) return;
    // Presented once the window itself is on screen, so the sheet stands above it.
    contentConnections_.push_back(Glib::signal_idle().connect([this] {
      if (runtime_->showModeWizard.get()) content_.presentModeWizard(*this, runtime_->modeWizardIsFirstRun());
      return false;
    }));
  }));
  rebuildSplitNow(/*newStage=*/true);
  rebuildStatusBar();
  rebuildBanners();
  runtime_->appear();

  if (previousRuntime) previousRuntime->disappear();
  previousRuntime.reset();
}

void MainWindow::wizardFinished() { runtime_->modeWizardFinished(); }

void MainWindow::rebuildStatusBar() {
  while (Gtk::Widget* child = statusSlot_.get_first_child()) statusSlot_.remove(*child);
  if (content_.makeStatusBar) statusSlot_.append(*content_.makeStatusBar());
}

void MainWindow::rebuildBanners() {
  while (Gtk::Widget* child = bannerSlot_.get_first_child()) bannerSlot_.remove(*child);
  if (content_.makeBanners) bannerSlot_.append(*content_.makeBanners());
}

void MainWindow::rebuildSplit() {
  // Deferred: a control inside the split (the panel's close button) may be the one asking.
  if (rebuildPending_) return;
  rebuildPending_ = true;
  rebuildIdle_ = Glib::signal_idle().connect([this] {
    rebuildPending_ = false;
    rebuildSplitNow(/*newStage=*/false);
    return false;
  });
}

void MainWindow::rebuildSplitNow(bool newStage) {
  // The stage holds the running camera picture: it is rebuilt only for a new content or when the
  // mode asks for another kind of stage, never for the periodic side-panel remount.
  const StageMode mode = stageModeFor(preferences_);
  if (newStage || stageMode_ != mode) {
    while (Gtk::Widget* child = stageSlot_.get_first_child()) stageSlot_.remove(*child);
    Gtk::Widget* stage = content_.makeStage ? content_.makeStage() : Gtk::make_managed<Gtk::Label>("");
    stage->set_hexpand(true);
    stage->set_vexpand(true);
    stage->set_size_request(240, 160);
    stageSlot_.append(*stage);
    stageMode_ = mode;
  }
  while (Gtk::Widget* child = panelSlot_.get_first_child()) panelSlot_.remove(*child);
  const bool open = preferences_.showBlendshapePanel.get();
  // Opening slides the panel in from the trailing edge; a rebuild of an open panel does not.
  auto* revealer = Gtk::make_managed<Gtk::Revealer>();
  revealer->set_transition_type(Gtk::RevealerTransitionType::SLIDE_LEFT);
  revealer->set_transition_duration(kLayoutAnimationMs);
  revealer->set_child(*Gtk::make_managed<RenderCache>(*(open ? buildSidePanel() : buildCollapsedHandle())));
  const bool animate = open && !panelWasOpen_ && !newStage;
  revealer->set_reveal_child(!animate);
  panelSlot_.append(*revealer);
  if (animate) {
    Glib::signal_idle().connect_once(sigc::track_obj([revealer] { revealer->set_reveal_child(true); }, *revealer));
  }
  panelWasOpen_ = open;
}

Gtk::Widget* MainWindow::buildSidePanel() {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  column->set_size_request(kSidePanelWidth, -1);
  column->add_css_class("kanvel-side-panel");
  column->set_hexpand(false);
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  header->set_margin_start(12);
  header->set_margin_end(12);
  header->set_margin_top(8);
  header->set_margin_bottom(8);
  auto* title = Gtk::make_managed<Gtk::Label>(L10n::t(sidePanelTitleKey(preferences_, session_)));
  title->add_css_class("kanvel-side-panel-title");
  title->set_hexpand(true);
  title->set_xalign(0);
  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_icon_name("go-next-symbolic");
  close->set_has_frame(false);
  close->set_size_request(28, 28);
  gtkstyle::setTooltip(*close, L10n::t("blendshape.panel.collapse"));
  close->signal_clicked().connect([this] { preferences_.showBlendshapePanel = false; });
  header->append(*title);
  header->append(*close);
  column->append(*header);
  column->append(*Gtk::make_managed<Gtk::Separator>());
  if (preferences_.showDiagnostics.get() && content_.makeDiagnostics) {
    // The read-out takes its full height where the window has it and scrolls where it has not: it
    // must not raise the window's minimum, or switching it on grows the window for good (GTK never
    // shrinks a window back to its default size).
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller->set_propagate_natural_height(true);
    scroller->set_child(*content_.makeDiagnostics());
    column->append(*scroller);
    column->append(*Gtk::make_managed<Gtk::Separator>());
  }
  if (!showsVTSMappingSidePanel(preferences_)) column->append(*buildEditorPicker());
  if (content_.makeSidePanelEditor) {
    Gtk::Widget* editor = content_.makeSidePanelEditor();
    editor->set_vexpand(true);
    column->append(*editor);
  }
  return column;
}

Gtk::Widget* MainWindow::buildEditorPicker() {
  using Tab = SidePanelSessionState::ExpressionSideTab;
  auto* picker = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
  picker->add_css_class("linked");
  picker->set_homogeneous(true);
  picker->set_margin_start(12);
  picker->set_margin_end(12);
  picker->set_margin_bottom(8);
  Gtk::ToggleButton* first = nullptr;
  for (auto [tab, key] : {std::pair{Tab::remap, "expression.mapping.panel_title"}, std::pair{Tab::emotion, "emotion.pattern.title"}}) {
    auto* segment = Gtk::make_managed<Gtk::ToggleButton>(L10n::t(key));
    if (first) segment->set_group(*first);
    else first = segment;
    segment->set_active(session_.expressionSideTab.get() == tab);
    // Choosing the selected segment again notifies nobody.
    segment->signal_toggled().connect([this, segment, tab] {
      if (segment->get_active() && session_.expressionSideTab.get() != tab) session_.expressionSideTab = tab;
    });
    picker->append(*segment);
  }
  return picker;
}

Gtk::Widget* MainWindow::buildCollapsedHandle() {
  auto* handle = Gtk::make_managed<Gtk::Button>();
  handle->set_has_frame(false);
  handle->set_size_request(kHandleWidth, -1);
  handle->add_css_class("kanvel-side-panel");
  handle->set_hexpand(false);
  gtkstyle::setTooltip(*handle, L10n::t("blendshape.panel.expand"));
  auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  label->set_margin_top(10);
  label->set_margin_bottom(10);
  auto* chevron = Gtk::make_managed<Gtk::Image>();
  chevron->set_from_icon_name("go-previous-symbolic");
  chevron->set_pixel_size(16);
  label->append(*chevron);
  auto* title = Gtk::make_managed<RotatedTitle>(L10n::t(sidePanelTitleKey(preferences_, session_)));
  title->add_css_class("kanvel-handle-title");
  title->set_vexpand(true);
  title->set_valign(Gtk::Align::CENTER);
  title->set_halign(Gtk::Align::CENTER);
  label->append(*title);
  handle->set_child(*label);
  handle->signal_clicked().connect([this] { preferences_.showBlendshapePanel = true; });
  return handle;
}

void MainWindow::updateMinimumSize() {
  if (preferences_.showBlendshapePanel.get()) {
    root_.set_size_request(680, 360);
  } else {
    root_.set_size_request(320, 220);
  }
}

}  // namespace kanvel

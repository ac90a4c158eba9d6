/*
 * Shows the emotion pattern as a header, with the enable toggle, the expression picker and the
 * file actions, above a scrolling list of rule cards. User actions go to the presenter, and the
 * panel redraws from the signals that come back. A profile change either updates the existing
 * cards or rebuilds them, depending on whether the rules' structure changed. The presenter's state
 * also decides which confirmation dialog or calibration sheet is open. Widgets whose own handlers
 * may have caused the change are removed later, from an idle callback.
 */
#include "editors/emotion/EmotionPatternPanel.h"
#include "platform/gtkstyle/Tooltip.h"

#include "editors/emotion/EmotionCalibrationWizardView.h"
#include "editors/emotion/EmotionEditorLabels.h"
#include "editors/emotion/EmotionRuleCard.h"
#include "settings/L10n.h"

#include <glibmm/main.h>
#include <gtkmm/image.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>

namespace kanvel {

namespace {

constexpr const char* kSuggestedFileName = "kanvel-emotion-pattern.json";
constexpr int kPickerWidth = 280;
constexpr int kPickerMaximumHeight = 320;

Gtk::Widget* iconAndText(const char* icon, const std::string& text, bool small) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(icon);
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  if (small) label->add_css_class("kanvel-emotion-caption");
  box->append(*image);
  box->append(*label);
  return box;
}

Gtk::Label* caption(const std::string& text, bool secondary) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  label->set_wrap(true);
  label->add_css_class("kanvel-emotion-caption");
  if (secondary) label->add_css_class("kanvel-emotion-secondary");
  return label;
}

// What a card is built from; the values it shows in place are left out.
std::vector<EmotionRule> structureOf(const std::vector<EmotionRule>& rules) {
  // Two rule lists that differ only in these three numbers compare equal afterwards: moving a
  // threshold from 0.4 to 0.6 updates the card in place. A difference in another compared field
  // counts as structure and leads to a rebuild.
  std::vector<EmotionRule> structure = rules;
  for (auto& rule : structure) {
    rule.activateThreshold = 0;
    rule.enterDurationSec = 0;
    rule.exitDurationSec = 0;
  }
  return structure;
}

Glib::RefPtr<Gtk::FileFilter> jsonFilter() {
  auto filter = Gtk::FileFilter::create();
  filter->set_name(L10n::t("emotion.pattern.file_type"));
  filter->add_mime_type("application/json");
  filter->add_pattern("*.json");
  return filter;
}

// A widget whose own signal handler may still be running is deleted once the main loop is idle.
template <class W>
void deleteWhenIdle(std::unique_ptr<W> widget) {
  // Null is accepted, so closeDialog() can run when nothing is open.
  if (!widget) return;
  widget->hide();
  // release() runs while the lambda is being made, so ownership passes to the idle callback at
  // once and the caller's pointer is free for a new window. The callback holds only the raw widget
  // and does not need the panel to be still alive.
  Glib::signal_idle().connect_once([raw = widget.release()] { delete raw; });
}

}  // namespace

EmotionPatternPanel::EmotionPatternPanel(EmotionPatternController& emotionPatterns, SidePanelSessionState& panelSession,
                                         StoredSetting<std::string>& useModeRaw,                                          PanelLiveMeterStore& meterStore, time::Clock& clock)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      presenter_(emotionPatterns, panelSession, useModeRaw),
      meterStore_(meterStore),
      timeline_(clock),
      addExpressionList_(Gtk::Orientation::VERTICAL, 2),
      list_(Gtk::Orientation::VERTICAL, 12),
      cards_(Gtk::Orientation::VERTICAL, 12) {
  append(*makeHeader());
  append(*Gtk::make_managed<Gtk::Separator>());

  help_.set_text(L10n::t("emotion.pattern.help"));
  for (Gtk::Label* text : {&help_, &waiting_, &importError_}) {
    text->set_xalign(0);
    text->set_wrap(true);
    text->add_css_class("kanvel-emotion-caption");
  }
  help_.add_css_class("kanvel-emotion-secondary");
  waiting_.add_css_class("kanvel-emotion-secondary");
  importError_.add_css_class("kanvel-emotion-danger");
  // Selectable, so the user can copy the error text.
  importError_.set_selectable(true);
  list_.set_margin(12);
  list_.append(help_);
  list_.append(waiting_);
  list_.append(importError_);
  list_.append(cards_);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  // Without horizontal scrolling the content is held to the panel's width, which is what makes the
  // long texts wrap.
  scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroll->set_vexpand(true);
  scroll->set_child(list_);
  append(*scroll);

  connections_.emplace_back(emotionPatterns.signalProfileChanged.connect([this] { profileChanged(); }));
  connections_.emplace_back(emotionPatterns.signalModelExpressionNamesChanged.connect([this] { showTexts(); }));
  connections_.emplace_back(presenter_.signalModelNoticeChanged.connect([this] { showTexts(); }));
  connections_.emplace_back(emotionPatterns.signalLastImportErrorChanged.connect([this] { showTexts(); }));
  // Expansion is applied to the cards that exist; it is not part of the profile, so it never
  // causes a rebuild here.
  connections_.emplace_back(panelSession.emotionExpandedRuleIDs.signalChanged.connect([this](const auto&) {
    for (auto& [id, card] : cardByID_) card->setExpanded(presenter_.isExpanded(id));
  }));
  connections_.emplace_back(presenter_.signalStateChanged.connect([this] { syncPresented(); }));
  // The signals report only later changes, so the present state is drawn once by hand.
  showTexts();
  rebuildCards();
}

EmotionPatternPanel::~EmotionPatternPanel() {
  // The connections go first, so nothing that happens while the windows are destroyed can call
  // back into the panel. The sheet is destroyed here and not with the other members, because the
  // wizard view inside it refers to the panel's timeline_, which is still alive at this point.
  connections_.clear();
  dialog_.reset();
  sheet_.reset();
}

Gtk::Widget* EmotionPatternPanel::makeHeader() {
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  header->set_margin_start(12);
  header->set_margin_end(12);
  header->set_margin_top(8);
  header->set_margin_bottom(8);

  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* title = Gtk::make_managed<Gtk::Label>(L10n::t("emotion.pattern.title"));
  title->add_css_class("kanvel-emotion-headline");
  enabled_.set_child(*title);
  // Set before the handler is connected, so building the header does not write to the profile.
  enabled_.set_active(presenter_.emotionPatterns().profile().enabled);
  enabled_.signal_toggled().connect([this] { presenter_.setProfileEnabled(enabled_.get_active()); });
  top->append(enabled_);
  auto* space = Gtk::make_managed<Gtk::Box>();
  space->set_hexpand(true);
  top->append(*space);
  setUpAddExpression();
  top->append(addExpression_);
  header->append(*top);

  auto* files = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  save_.set_child(*iconAndText("document-save-symbolic", L10n::t("emotion.pattern.save"), true));
  load_.set_child(*iconAndText("document-open-symbolic", L10n::t("emotion.pattern.load"), true));
  Gtk::Label* reset = caption(L10n::t("emotion.pattern.reset"), false);
  // One word: wrapped, a narrow header split it mid-word ("リセッ" / "ト").
  reset->set_wrap(false);
  reset_.set_child(*reset);
  for (Gtk::Button* button : {&save_, &load_, &reset_}) button->set_has_frame(false);
  save_.signal_clicked().connect([this] { saveProfileAs(); });
  load_.signal_clicked().connect([this] { loadProfile(); });
  reset_.signal_clicked().connect([this] { presenter_.requestReset(); });
  files->append(save_);
  files->append(load_);
  auto* filesSpace = Gtk::make_managed<Gtk::Box>();
  filesSpace->set_hexpand(true);
  files->append(*filesSpace);
  files->append(reset_);
  header->append(*files);
  return header;
}

void EmotionPatternPanel::setUpAddExpression() {
  addExpression_.set_child(*iconAndText("list-add-symbolic", L10n::t("emotion.pattern.add_expression"), false));
  addExpression_.set_has_frame(false);
  addExpression_.set_always_show_arrow(false);
  gtkstyle::setTooltip(addExpression_, L10n::t("emotion.pattern.add_expression_help"));
  auto* popover = Gtk::make_managed<Gtk::Popover>();
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  content->set_margin(12);
  content->set_size_request(kPickerWidth, -1);
  auto* heading = Gtk::make_managed<Gtk::Label>(L10n::t("emotion.pattern.add_expression"));
  heading->set_xalign(0);
  heading->add_css_class("kanvel-emotion-headline");
  content->append(*heading);
  auto* help = caption(L10n::t("emotion.pattern.add_expression_help"), true);
  help->set_max_width_chars(36);
  content->append(*help);
  content->append(addExpressionList_);
  popover->set_child(*content);
  // The list is filled each time the popover opens, so it matches the expressions that can be
  // added at that moment.
  popover->signal_show().connect([this] {
    fillAddExpressionPicker();
    presenter_.setShowAddExpressionPicker(true);
  });
  // Runs however the popover is closed, by a choice or by a click outside it, so the presenter's
  // flag does not stay set.
  popover->signal_closed().connect([this] { presenter_.setShowAddExpressionPicker(false); });
  addExpression_.set_popover(*popover);
}

void EmotionPatternPanel::fillAddExpressionPicker() {
  while (Gtk::Widget* child = addExpressionList_.get_first_child()) addExpressionList_.remove(*child);
  const auto names = presenter_.expressionsToAdd();
  if (names.empty()) {
    auto* empty = caption(L10n::t("emotion.pattern.add_expression_empty"), true);
    empty->set_margin_top(8);
    empty->set_margin_bottom(8);
    addExpressionList_.append(*empty);
    return;
  }
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  // With the natural height passed on, a short list is only as tall as its rows, and a long one
  // stops at 320 and scrolls.
  scroll->set_max_content_height(kPickerMaximumHeight);
  scroll->set_propagate_natural_height(true);
  auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
  for (const auto& name : names) {
    auto* row = Gtk::make_managed<Gtk::Button>();
    row->set_has_frame(false);
    auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* text = Gtk::make_managed<Gtk::Label>(name);
    text->set_xalign(0);
    text->set_hexpand(true);
    text->add_css_class("monospace");
    auto* plus = Gtk::make_managed<Gtk::Image>();
    plus->set_from_icon_name("list-add-symbolic");
    plus->add_css_class("accent");
    label->append(*text);
    label->append(*plus);
    row->set_child(*label);
    // The name is copied into the handler, because `names` is gone by the time of a click. The
    // popover is closed before the presenter is asked to change the rules.
    row->signal_clicked().connect([this, name] {
      addExpression_.popdown();
      presenter_.addExpression(name);
    });
    rows->append(*row);
  }
  scroll->set_child(*rows);
  addExpressionList_.append(*scroll);
}

// Connected to several signals, and it redraws both notices and the add button each time,
// whichever of them changed. A missing notice hides its label, so no blank line is left in the
// list.
void EmotionPatternPanel::showTexts() {
  const auto notice = presenter_.modelNoticeKey();
  waiting_.set_text(notice ? L10n::t(*notice) : std::string());
  waiting_.set_visible(notice.has_value());
  const auto error = presenter_.importErrorText();
  importError_.set_text(error.value_or(""));
  importError_.set_visible(error.has_value());
  addExpression_.set_sensitive(presenter_.canAddExpression());
}

// Joins the help text and whichever notices are visible, one per line; the text of a hidden label
// is left out.
std::string EmotionPatternPanel::helpTexts() const {
  std::string texts = help_.get_text();
  for (const Gtk::Label* text : {&waiting_, &importError_}) {
    if (text->get_visible()) texts += "\n" + std::string(text->get_text());
  }
  return texts;
}

void EmotionPatternPanel::profileChanged() {
  const auto& profile = presenter_.emotionPatterns().profile();
  // Touched only when it differs. Setting it emits toggled, which sends the profile's own value
  // back to the presenter once; the comparison then stops the exchange.
  if (enabled_.get_active() != profile.enabled) enabled_.set_active(profile.enabled);
  showTexts();
  if (structureOf(profile.rules) != builtStructure_) {
    // The click that changed the rules may still be running inside one of the old cards.
    Glib::signal_idle().connect_once(sigc::mem_fun(*this, &EmotionPatternPanel::rebuildCards));
    // Recorded now and not when the rebuild runs, so a later change of values alone does not queue
    // a second rebuild. The queued one reads the profile when it runs and so shows the newest
    // rules.
    builtStructure_ = structureOf(profile.rules);
    return;
  }
  for (const auto& rule : profile.rules) {
    // There may be no card yet for a rule whose rebuild is still queued; that rebuild will create
    // it with the current values.
    if (auto* card = cardFor(rule.id)) card->showValues(rule);
  }
}

// Runs from the constructor and from the idle callback. It takes the rules from the profile as it
// stands now, not as it was when the rebuild was queued.
void EmotionPatternPanel::rebuildCards() {
  const auto& rules = presenter_.emotionPatterns().profile().rules;
  while (Gtk::Widget* child = cards_.get_first_child()) cards_.remove(*child);
  // The removed cards are managed widgets and are gone by now, so the pointers to them must go
  // before anything looks one up.
  cardByID_.clear();
  for (const auto& rule : rules) {
    // When an id occurs twice, the first rule gets the card and the later one is skipped, so one
    // id never stands for two cards.
    if (cardByID_.count(rule.id)) continue;
    auto* card = Gtk::make_managed<EmotionRuleCard>(presenter_, timeline_, rule);
    cardByID_[rule.id] = card;
    cards_.append(*card);
  }
  // Set again here, because the first build does not come through profileChanged().
  builtStructure_ = structureOf(rules);
}

EmotionRuleCard* EmotionPatternPanel::cardFor(const std::string& ruleID) {
  const auto found = cardByID_.find(ruleID);
  return found != cardByID_.end() ? found->second : nullptr;
}

std::vector<std::string> EmotionPatternPanel::shownRuleIDs() const {
  std::vector<std::string> ids;
  // Walks the box and not cardByID_, so the ids come out in the order shown on screen.
  for (Gtk::Widget* child = const_cast<Gtk::Box&>(cards_).get_first_child(); child; child = child->get_next_sibling()) {
    if (auto* card = dynamic_cast<EmotionRuleCard*>(child)) ids.push_back(card->ruleID());
  }
  return ids;
}

// Compares what the presenter wants shown with what is open and changes only the difference, so a
// call without a relevant change does nothing. For example, confirming a removal calls
// confirmDelete(); once the presenter reports that no confirmation is wanted, the dialog kind
// differs from none and the dialog is closed.
void EmotionPatternPanel::syncPresented() {
  DialogKind wanted = DialogKind::none;
  // If both flags are set, the delete question comes first.
  if (presenter_.showDeleteConfirm()) wanted = DialogKind::remove;
  else if (presenter_.showResetConfirm()) wanted = DialogKind::reset;
  if (wanted != dialogKind_) {
    closeDialog();
    if (wanted == DialogKind::remove) {
      presentDialog(L10n::t("emotion.pattern.delete_confirm.title"), presenter_.deleteConfirmMessage(),
                    "emotion.pattern.remove_expression", "emotion.pattern.delete_confirm.cancel", [this](bool confirmed) {
                      if (confirmed) presenter_.confirmDelete();
                      else presenter_.cancelDelete();
                    });
    } else if (wanted == DialogKind::reset) {
      presentDialog(L10n::t("emotion.pattern.reset_confirm.title"), L10n::t("emotion.pattern.reset_confirm.message"),
                    "emotion.pattern.reset_confirm.reset", "emotion.pattern.reset_confirm.cancel", [this](bool confirmed) {
                      if (confirmed) presenter_.confirmReset();
                      else presenter_.cancelReset();
                    });
    }
    // Must follow closeDialog(), which resets the kind to none.
    dialogKind_ = wanted;
  }
  // Opening needs the rule itself, while closing goes by the id alone. As long as the id is set, a
  // rule that cannot be found leaves an open sheet in place.
  const EmotionRule* calibrating = presenter_.calibratingRule();
  if (calibrating && !sheet_) presentSheet(*calibrating);
  if (!presenter_.calibrateRuleID() && sheet_) closeSheet();
}

void EmotionPatternPanel::presentDialog(const std::string& title, const std::string& message, const std::string& actionKey,
                                        const std::string& cancelKey, std::function<void(bool)> answered) {
  // Null when the panel is not inside a window; the dialog is then shown without a parent. Either
  // way it is modal, and its title is taken as plain text, so a character such as & is not read as
  // markup.
  auto* window = dynamic_cast<Gtk::Window*>(get_root());
  dialog_ = window ? std::make_unique<Gtk::MessageDialog>(*window, title, false, Gtk::MessageType::WARNING,
                                                          Gtk::ButtonsType::NONE, true)
                   : std::make_unique<Gtk::MessageDialog>(title, false, Gtk::MessageType::WARNING, Gtk::ButtonsType::NONE, true);
  dialog_->set_secondary_text(message);
  dialog_->add_button(L10n::t(cancelKey), Gtk::ResponseType::CANCEL);
  Gtk::Button* action = dialog_->add_button(L10n::t(actionKey), Gtk::ResponseType::ACCEPT);
  action->add_css_class("destructive-action");
  // Enter answers with cancel, so the destructive action needs a deliberate choice.
  dialog_->set_default_response(Gtk::ResponseType::CANCEL);
  // Any response other than ACCEPT counts as a refusal, including the one sent when the dialog is
  // closed without a button. The handler only reports the answer; the dialog is taken down by
  // syncPresented().
  dialog_->signal_response().connect([answered](int response) { answered(response == Gtk::ResponseType::ACCEPT); });
  dialog_->show();
}

// Often reached from the dialog's own response handler, so the dialog is hidden at once and
// deleted later. Moving the pointer out leaves dialog_ empty for the next presentDialog().
void EmotionPatternPanel::closeDialog() {
  deleteWhenIdle(std::move(dialog_));
  dialogKind_ = DialogKind::none;
}

void EmotionPatternPanel::presentSheet(const EmotionRule& rule) {
  sheet_ = std::make_unique<Gtk::Window>();
  sheetRuleID_ = rule.id;
  sheet_->set_title(L10n::t("emotion.calibrate.title", EmotionEditorLabels::ruleTitle(rule.displayName)));
  sheet_->set_modal(true);
  sheet_->set_default_size(460, -1);
  if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) sheet_->set_transient_for(*window);
  // Both callbacks only tell the presenter. The sheet closes when the presenter's state change
  // reaches syncPresented() and the calibration id is no longer set.
  wizardView_ = Gtk::make_managed<EmotionCalibrationWizardView>(
      rule, timeline_, meterStore_, [this](const EmotionCalibrationResult& result) { presenter_.saveCalibration(result); },
      [this] { presenter_.cancelCalibration(); });
  sheet_->set_child(*wizardView_);
  // Connected ahead of GTK's default handler, by the final false, so that returning true keeps GTK
  // from closing the window itself. Closing it from the title bar therefore takes the same path as
  // the cancel button.
  sheet_->signal_close_request().connect(
      [this] {
        presenter_.cancelCalibration();
        return true;
      },
      false);
  sheet_->present();
}

void EmotionPatternPanel::closeSheet() {
  // The view is a child of the sheet and is deleted with it, so the pointer is cleared before the
  // sheet is handed over.
  wizardView_ = nullptr;
  sheetRuleID_.clear();
  deleteWhenIdle(std::move(sheet_));
}

void EmotionPatternPanel::saveProfileAs() {
  // Held in a member because GTK does not keep a native chooser alive by itself; with a local
  // reference it would vanish when this method returns.
  filePanel_ = Gtk::FileChooserNative::create(L10n::t("emotion.pattern.save"), Gtk::FileChooser::Action::SAVE);
  if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) filePanel_->set_transient_for(*window);
  filePanel_->add_filter(jsonFilter());
  filePanel_->set_current_name(kSuggestedFileName);
  filePanel_->signal_response().connect([this](int response) {
    // Cancelling, or accepting without a file, ends here and writes nothing.
    if (response != Gtk::ResponseType::ACCEPT || !filePanel_->get_file()) return;
    const std::string path = filePanel_->get_file()->get_path();
    // The export starts after the chooser's response handler has returned. The path is copied, and
    // track_obj ties the callback to the panel, so it does not run if the panel is destroyed
    // first.
    Glib::signal_idle().connect_once(sigc::track_obj([this, path] { presenter_.exportTo(path); }, *this));
  });
  filePanel_->show();
}

void EmotionPatternPanel::loadProfile() {
  filePanel_ = Gtk::FileChooserNative::create(L10n::t("emotion.pattern.load"), Gtk::FileChooser::Action::OPEN);
  if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) filePanel_->set_transient_for(*window);
  filePanel_->add_filter(jsonFilter());
  filePanel_->set_select_multiple(false);
  filePanel_->signal_response().connect([this](int response) {
    if (response != Gtk::ResponseType::ACCEPT || !filePanel_->get_file()) return;
    const std::string path = filePanel_->get_file()->get_path();
    // Deferred and tied to the panel as for the export. The outcome is not read here; showTexts()
    // draws the error when the controller signals that the import error changed.
    Glib::signal_idle().connect_once(sigc::track_obj([this, path] { presenter_.importFrom(path); }, *this));
  });
  filePanel_->show();
}

}  // namespace kanvel

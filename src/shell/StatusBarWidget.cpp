/*
 * Draws the status bar from two sources that change at different rates. show takes the settled
 * view and, when it differs from the last, empties both wrapping rows and builds the chips and the
 * control again. showLive changes the tracking summary and the frame rates in place, since those
 * widgets are members that are put back into the rows after a rebuild. Presses go out through the
 * Actions callbacks, each checked for being set. The output note is kept apart from the view and
 * put back on a new output chip.
 */
#include "shell/StatusBarWidget.h"
#include "platform/gtkstyle/Tooltip.h"

#include "settings/L10n.h"
#include "shell/AccessibleLabel.h"

#include <algorithm>

namespace kanvel {
namespace {

const char* tintClass(StatusColor color) {
  return color == StatusColor::danger ? "kanvel-tint-danger" : "kanvel-tint-accent";
}

// How far a part may grow before it is shortened in its middle (a host name or a device name of
// unusual length), so that one name cannot push the rest of the bar away.
constexpr int kPartMaxChars = 32;

Gtk::Label* partLabel(const TextPart& part) {
  // Set as plain text: device names come from the hardware.
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_text(part.text);
  label->set_single_line_mode(true);
  // Whole: no ellipsis, so the label is never narrower than its text.
  const int chars = static_cast<int>(Glib::ustring(part.text).size());
  if (chars <= kPartMaxChars) return label;
  // An ellipsized label could otherwise shrink to almost nothing. With width and maximum equal, a
  // name of 40 characters asks for the room of 32 and loses its middle, while one of exactly 32
  // has returned above, whole.
  label->set_width_chars(kPartMaxChars);
  label->set_max_width_chars(kPartMaxChars);
  label->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  return label;
}

// The widest of the summary's texts in the current language, in pixels as `label` draws them.
int widestSummaryText(Gtk::Label& label) {
  // Each text is laid out with the label's own font, so the style classes must be on the label
  // before this is called.
  int widest = 0;
  for (const char* key : trackingSummaryKeys()) {
    auto layout = label.create_pango_layout(L10n::t(key));
    int width = 0, height = 0;
    layout->get_pixel_size(width, height);
    widest = std::max(widest, width);
  }
  return widest;
}

// The parts side by side with no gap, as one line of text; no parts: `text` whole.
Gtk::Box* partsLine(const std::vector<TextPart>& parts, const std::string& text) {
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  if (parts.empty()) {
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_text(text);
    label->set_single_line_mode(true);
    line->append(*label);
  }
  for (const TextPart& part : parts) line->append(*partLabel(part));
  return line;
}

Gtk::Box* iconLabel(const std::string& icon, const std::vector<TextPart>& parts, const std::string& text) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(icon);
  row->append(*image);
  row->append(*partsLine(parts, text));
  return row;
}

// The chip's whole text first: a part may be shortened on the bar.
std::string chipTooltip(const std::string& text, const std::string& help) { return text.empty() ? help : text + "\n" + help; }

// The value label is a member of the bar, updated by showLive; only the cell and its caption are
// made here.
Gtk::Box* fpsCell(const std::string& labelKey, Gtk::Label& value) {
  auto* cell = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 2);
  auto* label = Gtk::make_managed<Gtk::Label>(L10n::t(labelKey));
  label->add_css_class("kanvel-caption");
  label->add_css_class("dim-label");
  cell->append(*label);
  value.add_css_class("kanvel-fps-value");
  // Right-aligned with room for three characters, so the number does not shift its neighbours when
  // it goes from one digit to three.
  value.set_width_chars(3);
  value.set_xalign(1);
  value.set_size_request(22, -1);
  cell->append(value);
  return cell;
}

}  // namespace

StatusBarWidget::StatusBarWidget(Actions actions) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 10), actions_(std::move(actions)) {
  add_css_class("kanvel-status-bar");
  row_.set_hexpand(true);
  leading_ = Gtk::make_managed<WrapRow>(10);
  trailing_ = Gtk::make_managed<WrapRow>(10);
  row_.setLeading(*leading_);
  row_.setTrailing(*trailing_);
  append(row_);
  summary_.append(summaryDot_);
  summaryText_.add_css_class("kanvel-summary-text");
  summaryText_.add_css_class("dim-label");
  summaryText_.set_single_line_mode(true);
  summaryText_.set_xalign(0);
  // Room for the longest text from the start, so a changing summary does not move the items after
  // it.
  summaryText_.set_size_request(widestSummaryText(summaryText_), -1);
  summary_.append(summaryText_);
  summary_.set_valign(Gtk::Align::CENTER);
  // The rates keep their full width: other items shrink first.
  meter_.append(*fpsCell("status.fps.face", faceValue_));
  // Kept because showLive puts the hand note on the whole cell as its tooltip.
  handCell_ = fpsCell("status.fps.hand", handValue_);
  handWarning_.set_from_icon_name("dialog-warning-symbolic");
  handWarning_.add_css_class("kanvel-warning");
  handWarning_.set_visible(false);
  handCell_->append(handWarning_);
  meter_.append(*handCell_);
  meter_.append(*fpsCell("status.fps.render", renderValue_));
  meter_.set_valign(Gtk::Align::CENTER);
  settings_.set_icon_name("emblem-system-symbolic");
  gtkstyle::setTooltip(settings_, L10n::t("help.settings"));
  setAccessibleLabel(settings_, L10n::t("button.settings"));
  settings_.add_css_class("kanvel-tint-accent");
  settings_.set_valign(Gtk::Align::CENTER);
  settings_.signal_clicked().connect([this] {
    if (actions_.openSettings) actions_.openSettings();
  });
  showLive(TrackingSummaryView{"tracking.ready", StatusColor::danger, "a11y.facekit.unavailable", ""},
           FpsMeterView{" --", " --", " --", "", false});
}

StatusBarWidget::~StatusBarWidget() {
  // The rows hold summary_, meter_ and settings_, which are members, so they are taken out while
  // rows and members still exist.
  leading_->clear();
  trailing_->clear();
}

Gtk::Button* StatusBarWidget::chipButton(Gtk::Widget& content, const std::string& tooltipKey, std::function<void()> action) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_child(content);
  button->add_css_class("kanvel-chip");
  gtkstyle::setTooltip(*button, L10n::t(tooltipKey));
  button->signal_clicked().connect(std::move(action));
  return button;
}

void StatusBarWidget::show(const StatusBarView& view) {
  if (shown_ == view) return;
  // Stored before the rebuild, because setOutputNote reads the text from shown_ while the new chip
  // is made.
  shown_ = view;
  rebuildFixedItems(view);
}

void StatusBarWidget::rebuildFixedItems(const StatusBarView& view) {
  // summary_, meter_ and settings_ are appended again below, and a GTK widget can have only one
  // parent, so they must leave the rows first.
  leading_->clear();
  trailing_->clear();
  auto* mode = chipButton(*iconLabel(view.useModeIcon, {}, view.useModeText), "use_mode.change", [this] {
    if (actions_.changeMode) actions_.changeMode();
  });
  setAccessibleLabel(*mode, view.useModeText);
  leading_->append(*mode);
  // The inner handler copies the tab and this, as openAt is gone by the time of a click.
  auto openAt = [this](SettingsTab tab) {
    return [this, tab] {
      if (actions_.openSettingsAt) actions_.openSettingsAt(tab);
    };
  };
  auto* camera = chipButton(*iconLabel(view.camera.icon, view.camera.parts, view.camera.text), view.camera.tooltipKey,
                            openAt(SettingsTab::camera));
  gtkstyle::setTooltip(*camera, chipTooltip(view.camera.text, L10n::t(view.camera.tooltipKey)));
  setAccessibleLabel(*camera, view.camera.text);
  leading_->append(*camera);
  if (view.avatarOutput) {
    auto* avatar = chipButton(*iconLabel(view.avatarOutput->icon, view.avatarOutput->parts, view.avatarOutput->text),
                              view.avatarOutput->tooltipKey,
                              openAt(SettingsTab::virtualCamera));
    setAccessibleLabel(*avatar, view.avatarOutput->text);
    leading_->append(*avatar);
  }
  leading_->append(summary_);

  // The old chip went with the clearing; null keeps setOutputNote away from it when the new view
  // has no output.
  outputChip_ = nullptr;
  if (view.output) {
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* dot = Gtk::make_managed<StatusDot>();
    dot->setColor(view.output->dot);
    content->append(*dot);
    content->append(*partsLine(view.output->parts, view.output->text));
    outputChip_ = chipButton(*content, "settings.output.open_help", openAt(SettingsTab::output));
    setAccessibleLabel(*outputChip_, view.output->text);
    trailing_->append(*outputChip_);
    // The new button starts without the note, so the remembered one is applied again.
    setOutputNote(outputNote_);
  }
  if (view.control) {
    auto* control = Gtk::make_managed<Gtk::Button>(L10n::t(view.control->titleKey));
    gtkstyle::setTooltip(*control, L10n::t(view.control->tooltipKey));
    control->add_css_class(tintClass(view.control->tint));
    control->set_sensitive(view.control->enabled);
    control->signal_clicked().connect([this, action = view.control->action] {
      if (action != ProtocolAction::none && actions_.protocol) actions_.protocol(action);
    });
    trailing_->append(*control);
  }
  trailing_->append(meter_);
  trailing_->append(settings_);
}

void StatusBarWidget::setOutputNote(const std::string& note) {
  // Remembered even when there is no output chip, for the next one that is built.
  outputNote_ = note;
  if (!outputChip_ || !shown_ || !shown_->output) return;
  // With a chip text and a note, the tooltip runs in this order: the text, the help, the note.
  const std::string help = chipTooltip(shown_->output->text, L10n::t("settings.output.open_help"));
  gtkstyle::setTooltip(*outputChip_, note.empty() ? help : help + "\n" + note);
}

void StatusBarWidget::showLive(const TrackingSummaryView& summary, const FpsMeterView& rates) {
  if (summaryShown_ != summary) {
    summaryShown_ = summary;
    summaryDot_.setColor(summary.dot);
    setAccessibleLabel(summaryDot_, L10n::t(summary.dotLabelKey));
    summaryText_.set_text(L10n::t(summary.textKey));
    gtkstyle::setTooltip(summary_, summary.help);
  }
  if (rates_ != rates) {
    // Each label is compared on its own: a change from 30 to 29 in the face rate leaves the other
    // two untouched.
    if (rates.face != rates_.face) faceValue_.set_text(rates.face);
    if (rates.hand != rates_.hand) handValue_.set_text(rates.hand);
    if (rates.render != rates_.render) renderValue_.set_text(rates.render);
    if (rates.handNote != rates_.handNote) gtkstyle::setTooltip(*handCell_, rates.handNote);
    if (rates.handWarning != rates_.handWarning) {
      handWarning_.set_visible(rates.handWarning);
      if (rates.handWarning) handValue_.add_css_class("kanvel-warning");
      else handValue_.remove_css_class("kanvel-warning");
    }
    // Updated only after the comparisons above, which need the old values.
    rates_ = rates;
    const std::string spoken = L10n::statusFpsA11y(rates.face, rates.hand, rates.render);
    // The spoken label covers all three rates, so it is set again when the rates differ in
    // anything, with the note added only during a warning.
    setAccessibleLabel(meter_, rates.handWarning ? spoken + "\n" + rates.handNote : spoken);
  }
}

}  // namespace kanvel

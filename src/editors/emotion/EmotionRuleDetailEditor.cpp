#include "editors/emotion/EmotionRuleDetailEditor.h"

#include "editors/emotion/EmotionLiveLabel.h"
#include "editors/emotion/EmotionLiveReadout.h"
#include "settings/L10n.h"

#include <cmath>
#include <gtkmm/image.h>

namespace kanvel {

namespace {

constexpr int kTitleWidth = 88;
constexpr int kReadoutWidth = 44;

Gtk::Widget* iconAndText(const char* icon, const std::string& text) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(icon);
  box->append(*image);
  box->append(*Gtk::make_managed<Gtk::Label>(text));
  return box;
}

}  // namespace

EmotionRuleDetailEditor::EmotionRuleDetailEditor(EmotionPatternPanelPresenter& presenter, EmotionEditorTimeline& timeline,
                                                 const EmotionRule& rule)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 10), presenter_(presenter), ruleID_(rule.id) {
  calibrate_.set_child(*iconAndText("face-smile-symbolic", L10n::t("emotion.calibrate.start")));
  calibrate_.set_halign(Gtk::Align::START);
  calibrate_.signal_clicked().connect([this] { presenter_.beginCalibration(ruleID_); });
  append(calibrate_);

  binary_.set_label(L10n::t("emotion.pattern.binary"));
  binary_.set_active(rule.isBinary);
  binary_.signal_toggled().connect([this] {
    const bool value = binary_.get_active();
    presenter_.updateRuleField(ruleID_, [value](EmotionRule& r) { r.isBinary = value; });
  });
  append(binary_);

  if (!rule.isBinary) {
    append(*labeledSlider(L10n::t("emotion.pattern.enter"), rule.enterDurationSec, enter_,
                          [](EmotionRule& r, double v) { r.enterDurationSec = v; }));
    append(*labeledSlider(L10n::t("emotion.pattern.exit"), rule.exitDurationSec, exit_,
                          [](EmotionRule& r, double v) { r.exitDurationSec = v; }));
  }

  auto* state = Gtk::make_managed<EmotionLiveLabel>(timeline, [this] {
    const auto& live = EmotionLiveReadout::stateFor(presenter_.emotionPatterns().live(), ruleID_);
    return EmotionLiveLabel::Reading{EmotionLiveReadout::activeIdleText(live)};
  });
  state->set_xalign(0);
  state->add_css_class("kanvel-emotion-caption2");
  state->add_css_class("kanvel-emotion-secondary");
  append(*state);

  remove_.set_child(*iconAndText("user-trash-symbolic", L10n::t("emotion.pattern.remove_expression")));
  remove_.set_has_frame(false);
  remove_.set_halign(Gtk::Align::START);
  remove_.add_css_class("kanvel-emotion-danger");
  remove_.signal_clicked().connect([this] { presenter_.requestDelete(ruleID_); });
  append(remove_);
}

Gtk::Widget* EmotionRuleDetailEditor::labeledSlider(const std::string& title, double value, SliderRow& row,
                                                    std::function<void(EmotionRule&, double)> set) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  auto* name = Gtk::make_managed<Gtk::Label>(title);
  name->set_size_request(kTitleWidth, -1);
  name->set_xalign(0);
  name->add_css_class("kanvel-emotion-caption");
  row.scale = Gtk::make_managed<Gtk::Scale>(Gtk::Orientation::HORIZONTAL);
  row.scale->set_range(0, kMaximumDuration);
  row.scale->set_draw_value(false);
  row.scale->set_hexpand(true);
  row.readout = Gtk::make_managed<Gtk::Label>();
  row.readout->set_size_request(kReadoutWidth, -1);
  row.readout->set_xalign(1);
  row.readout->add_css_class("kanvel-emotion-caption");
  row.readout->add_css_class("kanvel-emotion-mono");
  showSliderValue(row, value);
  // Every movement is stored at once; the engine saves without coalescing.
  row.changed = row.scale->signal_value_changed().connect([this, &row, set = std::move(set)] {
    const double v = row.scale->get_value();
    row.readout->set_text(EmotionLiveReadout::secondsText(v));
    presenter_.updateRuleField(ruleID_, [&set, v](EmotionRule& r) { set(r, v); });
  });
  box->append(*name);
  box->append(*row.scale);
  box->append(*row.readout);
  return box;
}

void EmotionRuleDetailEditor::showSliderValue(SliderRow& row, double value) {
  if (!row.scale) return;
  if (std::fabs(row.scale->get_value() - value) > 1e-9) {
    row.changed.block();
    row.scale->set_value(value);
    row.changed.unblock();
  }
  row.readout->set_text(EmotionLiveReadout::secondsText(std::clamp(value, 0.0, kMaximumDuration)));
}

void EmotionRuleDetailEditor::showValues(const EmotionRule& rule) {
  showSliderValue(enter_, rule.enterDurationSec);
  showSliderValue(exit_, rule.exitDurationSec);
}

}  // namespace kanvel

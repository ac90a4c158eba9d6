/*
 * Leads the user through calibrating one rule on three screens, each built from scratch in
 * `content_` when the wizard's phase changes. The begin button starts the hold and connects the
 * view to the shared timeline; each sample then passes the latest meters to the wizard, until the
 * wizard itself leaves the holding phase and the region choice appears. The wizard holds the
 * calibration's state, and the view reads it back for the ring, the countdown, the toggles and the
 * apply button. The outcome leaves through the two callbacks; the view does not close its own
 * window.
 */
#include "editors/emotion/EmotionCalibrationWizardView.h"

#include "editors/emotion/EmotionEditorLabels.h"
#include "platform/gtkstyle/StyleSheet.h"
#include "settings/L10n.h"

#include <algorithm>
#include <cmath>
#include <gtkmm/overlay.h>
#include <gtkmm/stylecontext.h>

namespace kanvel {

namespace {

using Phase = EmotionCalibrationWizard::Phase;

constexpr int kRingSide = 120;
constexpr double kRingStroke = 10;
constexpr int kRegionLabelWidth = 40;
constexpr int kStrengthBarHeight = 8;

// Called from inside the draw functions, so the colour is looked up again on each redraw instead
// of being kept.
Gdk::RGBA accentOf(Gtk::Widget& widget) { return gtkstyle::namedColor(widget, "accent_bg_color", "#C2477A"); }

// An empty box that takes the spare height, so whatever is appended after it sits at the bottom of
// the content.
Gtk::Widget* flexibleSpace() {
  auto* space = Gtk::make_managed<Gtk::Box>();
  space->set_vexpand(true);
  return space;
}

}  // namespace

// Only the title text is copied out of `rule`; the rule itself is not kept. The timeline and the
// meter store are held by reference, so both must outlive the view.
EmotionCalibrationWizardView::EmotionCalibrationWizardView(const EmotionRule& rule, EmotionEditorTimeline& timeline,
                                                           PanelLiveMeterStore& meterStore,
                                                           std::function<void(const EmotionCalibrationResult&)> onSave,
                                                           std::function<void()> onCancel)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 16),
      displayName_(EmotionEditorLabels::ruleTitle(rule.displayName)),
      timeline_(timeline),
      meterStore_(meterStore),
      onSave_(std::move(onSave)),
      onCancel_(std::move(onCancel)),
      content_(Gtk::Orientation::VERTICAL, 16) {
  set_margin(24);
  set_size_request(420, 380);
  title_.set_text(L10n::t("emotion.calibrate.title", displayName_));
  title_.set_xalign(0);
  title_.add_css_class("kanvel-emotion-title2");
  title_.set_wrap(true);
  append(title_);
  content_.set_vexpand(true);
  append(content_);
  showPhase();
}

// Null for a region without a row, and on the screens before the region choice, because
// clearContent() empties the map.
Gtk::CheckButton* EmotionCalibrationWizardView::regionToggle(EmotionTriggerRegion region) {
  const auto found = regionToggles_.find(region);
  return found != regionToggles_.end() ? found->second : nullptr;
}

// The child widgets are managed, so they go away once removed. The raw pointers to them are reset
// in the same step, because sampled() and the public accessors use null to mean that the current
// screen has no such widget.
void EmotionCalibrationWizardView::clearContent() {
  while (Gtk::Widget* child = content_.get_first_child()) content_.remove(*child);
  begin_ = apply_ = cancel_ = nullptr;
  countdown_ = nullptr;
  ring_ = nullptr;
  regionToggles_.clear();
}

void EmotionCalibrationWizardView::showPhase() {
  clearContent();
  switch (wizard_.phase()) {
    case Phase::intro: showIntro(); break;
    case Phase::holding: showHolding(); break;
    case Phase::pickRegions: showPickRegions(); break;
  }
}

Gtk::Label* EmotionCalibrationWizardView::wrappingText(const std::string& text) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_wrap(true);
  label->set_xalign(0);
  label->set_max_width_chars(48);
  return label;
}

// `action` is a reference to the caller's member, begin_ or apply_, so that member is set once
// this returns and the caller can connect to it. cancel_ is replaced as a side effect.
Gtk::Widget* EmotionCalibrationWizardView::buttonRow(const std::string& actionKey, Gtk::Button*& action) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  cancel_ = Gtk::make_managed<Gtk::Button>(L10n::t("emotion.calibrate.cancel"));
  cancel_->signal_clicked().connect([this] { onCancel_(); });
  action = Gtk::make_managed<Gtk::Button>(L10n::t(actionKey));
  action->add_css_class("suggested-action");
  auto* space = Gtk::make_managed<Gtk::Box>();
  space->set_hexpand(true);
  row->append(*cancel_);
  row->append(*space);
  row->append(*action);
  return row;
}

void EmotionCalibrationWizardView::showIntro() {
  auto* intro = wrappingText(L10n::t("emotion.calibrate.intro", displayName_));
  intro->add_css_class("kanvel-emotion-secondary");
  content_.append(*intro);
  content_.append(*flexibleSpace());
  content_.append(*buttonRow("emotion.calibrate.begin", begin_));
  begin_->signal_clicked().connect([this] { beginHold(); });
  begin_->set_receives_default(true);
}

void EmotionCalibrationWizardView::beginHold() {
  // The start comes from the timeline's own clock in the same unit as the times given to
  // sampled(), so the wizard can compare them. It is the raw clock time, while the samples carry
  // instants on the 0.05 s grid.
  wizard_.beginHold(time::secondsSinceReferenceDate(timeline_.clock().wallNow()));
  sampler_ = timeline_.signalSample.connect([this](double now) { sampled(now); });
  showPhase();
}

void EmotionCalibrationWizardView::sampled(double now) {
  wizard_.sampleFrame(now, meterStore_.latest());
  // sampleFrame() may have ended the hold, so the phase is read after it. The connection is
  // dropped before the next screen is built, so later ticks neither feed the wizard nor rebuild
  // the toggles under the user.
  if (wizard_.phase() != Phase::holding) {
    sampler_ = {};
    showPhase();
    return;
  }
  // During the hold the widgets are updated in place; the screen is not rebuilt on each tick.
  if (countdown_) countdown_->set_text(wizard_.secondsLeftText());
  if (ring_) ring_->queue_draw();
}

void EmotionCalibrationWizardView::showHolding() {
  auto* hold = wrappingText(L10n::t("emotion.calibrate.hold", displayName_));
  hold->add_css_class("kanvel-emotion-headline");
  content_.append(*hold);

  auto* overlay = Gtk::make_managed<Gtk::Overlay>();
  overlay->set_halign(Gtk::Align::CENTER);
  overlay->set_margin_top(8);
  overlay->set_margin_bottom(8);
  ring_ = Gtk::make_managed<Gtk::DrawingArea>();
  ring_->set_content_width(kRingSide);
  ring_->set_content_height(kRingSide);
  ring_->set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    // A stroke is centred on its path, so the radius is inset by half the line width: (120 - 10) /
    // 2 = 55, and the outer edge at 55 + 5 = 60 just touches the side of the area.
    const double radius = (std::min(width, height) - kRingStroke) / 2;
    const Gdk::RGBA fg = ring_->get_style_context()->get_color();
    cr->set_line_width(kRingStroke);
    cr->arc(width / 2.0, height / 2.0, radius, 0, 2 * M_PI);
    cr->set_source_rgba(fg.get_red(), fg.get_green(), fg.get_blue(), 0.2);
    cr->stroke();
    const double p = wizard_.progress();
    // Before any progress only the faint track is drawn. Cairo turns an end angle below the start
    // into a further turn, so a negative value would otherwise paint most of the ring.
    if (p <= 0) return;
    const Gdk::RGBA accent = accentOf(*ring_);
    cr->set_line_cap(Cairo::Context::LineCap::ROUND);
    // Cairo measures angles from the right-hand side, clockwise on screen, so -M_PI / 2 starts at
    // the top. At p = 0.25 the arc runs from the top to the right-hand side.
    cr->arc(width / 2.0, height / 2.0, radius, -M_PI / 2, -M_PI / 2 + 2 * M_PI * p);
    cr->set_source_rgba(accent.get_red(), accent.get_green(), accent.get_blue(), 1);
    cr->stroke();
  });
  overlay->set_child(*ring_);
  auto* middle = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
  middle->set_halign(Gtk::Align::CENTER);
  middle->set_valign(Gtk::Align::CENTER);
  countdown_ = Gtk::make_managed<Gtk::Label>(wizard_.secondsLeftText());
  countdown_->add_css_class("kanvel-emotion-countdown");
  auto* left = Gtk::make_managed<Gtk::Label>(L10n::t("emotion.calibrate.seconds_left"));
  left->add_css_class("kanvel-emotion-caption");
  left->add_css_class("kanvel-emotion-secondary");
  middle->append(*countdown_);
  middle->append(*left);
  overlay->add_overlay(*middle);
  content_.append(*overlay);

  auto* hint = Gtk::make_managed<Gtk::Label>(L10n::t("emotion.calibrate.hold_hint"));
  hint->add_css_class("kanvel-emotion-caption");
  hint->add_css_class("kanvel-emotion-secondary");
  hint->set_justify(Gtk::Justification::CENTER);
  hint->set_wrap(true);
  content_.append(*hint);
  // This screen has no button row, so begin_, apply_ and cancel_ stay null until sampled() moves
  // on.
  content_.append(*flexibleSpace());
}

Gtk::Widget* EmotionCalibrationWizardView::regionRow(EmotionTriggerRegion region) {
  auto* toggle = Gtk::make_managed<Gtk::CheckButton>();
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  auto* name = Gtk::make_managed<Gtk::Label>(EmotionEditorLabels::regionLabel(region));
  name->set_size_request(kRegionLabelWidth, -1);
  name->set_xalign(0);
  auto* bar = Gtk::make_managed<Gtk::DrawingArea>();
  bar->set_hexpand(true);
  bar->set_content_height(kStrengthBarHeight);
  bar->set_valign(Gtk::Align::CENTER);
  // Read once and copied into the draw function, so a redraw does not ask the wizard again.
  const double strength = wizard_.regionStrength(region);
  bar->set_draw_func([bar, strength](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    auto capsule = [&](double w) {
      const double r = height / 2.0;
      if (w <= 0) return;
      // Never narrower than its two round ends: at height 8 the radius is 4, so a width of 2 is
      // raised to 8 and shows as a dot. A width of zero adds no path at all, and the fill then
      // paints nothing.
      w = std::max(w, 2 * r);
      cr->begin_new_sub_path();
      cr->arc(w - r, r, r, -M_PI / 2, M_PI / 2);
      cr->arc(r, r, r, M_PI / 2, 3 * M_PI / 2);
      cr->close_path();
    };
    const Gdk::RGBA fg = bar->get_style_context()->get_color();
    capsule(width);
    cr->set_source_rgba(fg.get_red(), fg.get_green(), fg.get_blue(), 0.15);
    cr->fill();
    const Gdk::RGBA accent = accentOf(*bar);
    // A strength of 0.5 on a 200 wide bar gives 100; 1 or more fills the bar, and a negative one
    // becomes 0, which draws nothing.
    capsule(strength < 1 ? std::max(strength, 0.0) * width : width);
    cr->set_source_rgba(accent.get_red(), accent.get_green(), accent.get_blue(), 0.7);
    cr->fill();
  });
  row->append(*name);
  row->append(*bar);
  row->set_hexpand(true);
  toggle->set_child(*row);
  // Set before the handler is connected, so showing the wizard's proposal does not write it back
  // to the wizard.
  toggle->set_active(wizard_.selectedRegions().count(region) > 0);
  toggle->signal_toggled().connect([this, toggle, region] {
    wizard_.setRegionSelected(region, toggle->get_active());
    if (apply_) apply_->set_sensitive(wizard_.canApply());
  });
  regionToggles_[region] = toggle;
  return toggle;
}

void EmotionCalibrationWizardView::showPickRegions() {
  auto* pick = wrappingText(L10n::t("emotion.calibrate.pick_regions"));
  pick->add_css_class("kanvel-emotion-secondary");
  content_.append(*pick);
  auto* regions = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  for (auto region : allEmotionTriggerRegions()) regions->append(*regionRow(region));
  content_.append(*regions);
  auto* hint = wrappingText(L10n::t("emotion.calibrate.strength_hint"));
  hint->add_css_class("kanvel-emotion-caption");
  hint->add_css_class("kanvel-emotion-secondary");
  content_.append(*hint);
  content_.append(*flexibleSpace());
  content_.append(*buttonRow("emotion.calibrate.apply", apply_));
  // The first state comes from the wizard's own proposal; after that each toggle updates it.
  apply_->set_sensitive(wizard_.canApply());
  // The result is read at the click, so it includes the toggles changed up to then.
  apply_->signal_clicked().connect([this] { onSave_(wizard_.result()); });
}

}  // namespace kanvel

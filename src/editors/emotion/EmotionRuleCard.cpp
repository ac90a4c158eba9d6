/*
 * Builds the widgets of one rule and links them to the presenter by rule id. Clicks and drags go
 * out as presenter calls, and the card does not alter its own expansion in response. New values
 * come back through showValues() and setExpanded(), while the match badge reads the engine's live
 * state on the shared timeline. Whatever those two methods do not cover, such as the name, the
 * toggle and the move buttons, is fixed at construction and needs a new card to change.
 */
#include "editors/emotion/EmotionRuleCard.h"
#include "platform/gtkstyle/Tooltip.h"

#include "editors/emotion/EmotionEditorLabels.h"
#include "editors/emotion/EmotionLiveLabel.h"
#include "editors/emotion/EmotionLiveReadout.h"
#include "editors/emotion/EmotionRuleDetailEditor.h"
#include "editors/emotion/EmotionRuleLiveThresholdBar.h"
#include "editors/emotion/EmotionTermsRow.h"
#include "settings/L10n.h"

#include <algorithm>
#include <gtkmm/label.h>

namespace kanvel {

namespace {

// Equal to the width requested for the column that holds both move buttons, so change the two
// together.
constexpr int kMoveHitSide = 22;
constexpr int kExpandHitSide = 28;

void makeSmallIconButton(Gtk::Button& button, const char* icon, int side) {
  button.set_icon_name(icon);
  button.set_has_frame(false);
  button.set_size_request(side, side);
  button.add_css_class("kanvel-emotion-small-button");
}

}  // namespace

// Only the id is kept from the rule: the handlers run long after construction, when the reference
// may no longer be valid.
EmotionRuleCard::EmotionRuleCard(EmotionPatternPanelPresenter& presenter, EmotionEditorTimeline& timeline,
                                 const EmotionRule& rule)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), presenter_(presenter), ruleID_(rule.id) {
  add_css_class("kanvel-emotion-card");
  append(*makeHeader(rule, timeline));

  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  body->set_margin_start(8);
  body->set_margin_end(8);
  body->set_margin_bottom(8);
  // The clamp limits only what the bar shows: a stored 0.02 appears as 0.05 and 0.97 as 0.95, and
  // building the card writes nothing back.
  bar_ = Gtk::make_managed<EmotionRuleLiveThresholdBar>(presenter.emotionPatterns(), timeline, rule.id,
                                                        std::clamp(rule.activateThreshold, 0.05, 0.95));
  bar_->signalChanging.connect([this](double value) { presenter_.setThreshold(ruleID_, value, false); });
  bar_->signalCommit.connect([this](double value) { presenter_.setThreshold(ruleID_, value, true); });
  body->append(*bar_);
  terms_ = Gtk::make_managed<EmotionTermsRow>(presenter, timeline, rule);
  body->append(*terms_);

  detail_ = Gtk::make_managed<EmotionRuleDetailEditor>(presenter, timeline, rule);
  auto* detailFrame = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  detailFrame->add_css_class("kanvel-emotion-detail");
  detail_->set_margin(10);
  detailFrame->append(*detail_);
  revealer_.set_child(*detailFrame);
  revealer_.set_transition_type(Gtk::RevealerTransitionType::SLIDE_DOWN);
  // With no duration the initial state appears at once, so a rebuilt card that was open does not
  // slide open again. The real duration is set afterwards for later clicks.
  revealer_.set_transition_duration(0);
  const bool expanded = presenter.isExpanded(rule.id);
  revealer_.set_reveal_child(expanded);
  revealer_.set_transition_duration(kExpandMilliseconds);
  body->append(revealer_);
  append(*body);
  showExpandState(expanded);
}

Gtk::Widget* EmotionRuleCard::makeHeader(const EmotionRule& rule, EmotionEditorTimeline& timeline) {
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
  header->set_margin_start(10);
  header->set_margin_end(10);
  header->set_margin_top(8);
  header->set_margin_bottom(8);

  auto* moves = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  moves->set_size_request(22, -1);
  moves->set_valign(Gtk::Align::CENTER);
  makeSmallIconButton(moveUp_, "go-up-symbolic", kMoveHitSide);
  makeSmallIconButton(moveDown_, "go-down-symbolic", kMoveHitSide);
  gtkstyle::setTooltip(moveUp_, L10n::t("emotion.pattern.move_up"));
  gtkstyle::setTooltip(moveDown_, L10n::t("emotion.pattern.move_down"));
  // Both limits depend on the rule's place in the list and are read only here. After a reorder or
  // a removal, cards left in place would show outdated buttons.
  moveUp_.set_sensitive(presenter_.canMoveUp(rule.id));
  moveDown_.set_sensitive(presenter_.canMoveDown(rule.id));
  moveUp_.signal_clicked().connect([this] { presenter_.moveRule(ruleID_, -1); });
  moveDown_.signal_clicked().connect([this] { presenter_.moveRule(ruleID_, +1); });
  moves->append(moveUp_);
  moves->append(moveDown_);
  header->append(*moves);

  auto* name = Gtk::make_managed<Gtk::Label>(EmotionEditorLabels::ruleTitle(rule.displayName));
  name->add_css_class("kanvel-emotion-rule-title");
  name->set_ellipsize(Pango::EllipsizeMode::END);
  enabled_.set_child(*name);
  // Set before the handler is connected, so showing the stored value does not count as a user
  // edit.
  enabled_.set_active(rule.enabled);
  enabled_.set_valign(Gtk::Align::CENTER);
  enabled_.signal_toggled().connect([this] {
    const bool value = enabled_.get_active();
    presenter_.updateRuleField(ruleID_, [value](EmotionRule& r) { r.enabled = value; });
  });
  header->append(enabled_);

  // Takes up the free width and so pushes the badge and the expand button to the trailing edge.
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_hexpand(true);
  spacer->set_size_request(4, -1);
  header->append(*spacer);

  // The state is looked up by id at each reading, so the badge holds no reference into live data.
  // The second value marks whether this rule is currently winning.
  auto* badge = Gtk::make_managed<EmotionLiveLabel>(timeline, [this] {
    const auto& state = EmotionLiveReadout::stateFor(presenter_.emotionPatterns().live(), ruleID_);
    return EmotionLiveLabel::Reading{EmotionLiveReadout::matchBadgeText(state), EmotionLiveReadout::isWinning(state.weight)};
  });
  badge->add_css_class("kanvel-emotion-caption");
  badge->add_css_class("kanvel-emotion-mono");
  badge->set_valign(Gtk::Align::CENTER);
  header->append(*badge);
  badge_ = badge;

  makeSmallIconButton(expand_, "pan-end-symbolic", kExpandHitSide);
  expand_.add_css_class("kanvel-emotion-tertiary");
  expand_.set_valign(Gtk::Align::CENTER);
  // This only changes the stored set of expanded ids. The card opens or closes when setExpanded()
  // is called with the new state.
  expand_.signal_clicked().connect([this] { presenter_.toggleExpanded(ruleID_); });
  header->append(expand_);
  return header;
}

void EmotionRuleCard::showExpandState(bool expanded) {
  // Pointing down while open, to the trailing side while closed.
  expand_.set_icon_name(expanded ? "pan-down-symbolic" : "pan-end-symbolic");
  // The tooltip names what the next click will do, not the present state.
  gtkstyle::setTooltip(expand_, L10n::t(expanded ? "emotion.pattern.collapse" : "emotion.pattern.expand"));
}

void EmotionRuleCard::setExpanded(bool expanded) {
  // The revealer reports the state it is heading for, even in mid-animation, so a repeated call
  // does not disturb a running slide.
  if (revealer_.get_reveal_child() == expanded) return;
  revealer_.set_reveal_child(expanded);
  showExpandState(expanded);
}

void EmotionRuleCard::showValues(const EmotionRule& rule) {
  // Uses the same limits as the constructor, so an updated card and a rebuilt one show the same
  // threshold.
  bar_->setActivateThreshold(std::clamp(rule.activateThreshold, 0.05, 0.95));
  detail_->showValues(rule);
}

}  // namespace kanvel

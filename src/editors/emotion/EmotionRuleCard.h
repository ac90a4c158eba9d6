#pragma once

#include "editors/emotion/EmotionEditorTimeline.h"
#include "editors/emotion/EmotionPatternPanelPresenter.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

namespace kanvel {

class EmotionRuleDetailEditor;
class EmotionRuleLiveThresholdBar;
class EmotionTermsRow;

// One rule of the pattern: move buttons, the on/off toggle with the rule's name, the live match
// badge and the expand button over the threshold bar, the terms row and (while expanded) the
// detail editor.
class EmotionRuleCard : public Gtk::Box {
 public:
  static constexpr unsigned kExpandMilliseconds = 150;

  EmotionRuleCard(EmotionPatternPanelPresenter& presenter, EmotionEditorTimeline& timeline, const EmotionRule& rule);

  const std::string& ruleID() const { return ruleID_; }
  // New stored values that need no new card: the threshold and the fade durations.
  void showValues(const EmotionRule& rule);
  void setExpanded(bool expanded);

  Gtk::Button& moveUpButton() { return moveUp_; }
  Gtk::Button& moveDownButton() { return moveDown_; }
  Gtk::CheckButton& enabledToggle() { return enabled_; }
  Gtk::Button& expandButton() { return expand_; }
  EmotionRuleLiveThresholdBar& thresholdBar() { return *bar_; }
  std::string matchBadgeText() const { return badge_->get_text(); }
  EmotionTermsRow& termsRow() { return *terms_; }
  EmotionRuleDetailEditor& detailEditor() { return *detail_; }
  bool detailShown() const { return revealer_.get_reveal_child(); }

 private:
  Gtk::Widget* makeHeader(const EmotionRule& rule, EmotionEditorTimeline& timeline);
  void showExpandState(bool expanded);

  EmotionPatternPanelPresenter& presenter_;
  std::string ruleID_;
  Gtk::Button moveUp_;
  Gtk::Button moveDown_;
  Gtk::CheckButton enabled_;
  Gtk::Button expand_;
  Gtk::Revealer revealer_;
  EmotionRuleLiveThresholdBar* bar_ = nullptr;
  Gtk::Label* badge_ = nullptr;
  EmotionTermsRow* terms_ = nullptr;
  EmotionRuleDetailEditor* detail_ = nullptr;
};

}  // namespace kanvel

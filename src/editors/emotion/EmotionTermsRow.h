#pragma once

#include "editors/emotion/EmotionEditorTimeline.h"
#include "editors/emotion/EmotionPatternPanelPresenter.h"

#include <gtkmm/box.h>
#include <gtkmm/menubutton.h>

namespace kanvel {

// A rule's trigger terms as removable chips joined by "&&", each with its live score, and the
// add-term button whose popover offers every shape.
class EmotionTermsRow : public Gtk::Box {
 public:
  EmotionTermsRow(EmotionPatternPanelPresenter& presenter, EmotionEditorTimeline& timeline, const EmotionRule& rule);

  Gtk::MenuButton& addTermButton() { return addTerm_; }

 private:
  Gtk::Widget* makeChip(const EmotionTerm& term);
  void setUpAddTerm();

  EmotionPatternPanelPresenter& presenter_;
  EmotionEditorTimeline& timeline_;
  std::string ruleID_;
  Gtk::MenuButton addTerm_;
};

}  // namespace kanvel

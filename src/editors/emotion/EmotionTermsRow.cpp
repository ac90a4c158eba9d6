#include "editors/emotion/EmotionTermsRow.h"

#include "editors/emotion/EmotionEditorLabels.h"
#include "editors/emotion/EmotionLiveLabel.h"
#include "editors/emotion/EmotionLiveReadout.h"
#include "editors/emotion/EmotionTermPicker.h"
#include "platform/gtkstyle/WrapRow.h"
#include "settings/L10n.h"

#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>

namespace kanvel {

EmotionTermsRow::EmotionTermsRow(EmotionPatternPanelPresenter& presenter, EmotionEditorTimeline& timeline,
                                 const EmotionRule& rule)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 4), presenter_(presenter), timeline_(timeline), ruleID_(rule.id) {
  auto* caption = Gtk::make_managed<Gtk::Label>(L10n::t("emotion.pattern.triggers"));
  caption->set_xalign(0);
  caption->add_css_class("kanvel-emotion-caption");
  caption->add_css_class("kanvel-emotion-secondary");
  append(*caption);
  // The side panel is narrow for three chips and the add button in GTK's type sizes: the row wraps
  // rather than widening the panel.
  auto* row = Gtk::make_managed<WrapRow>(4);
  for (size_t i = 0; i < rule.terms.size(); ++i) {
    if (i > 0) {
      auto* joiner = Gtk::make_managed<Gtk::Label>("&&");
      joiner->add_css_class("kanvel-emotion-caption");
      joiner->add_css_class("kanvel-emotion-secondary");
      joiner->add_css_class("kanvel-emotion-headline");
      joiner->set_halign(Gtk::Align::START);
      row->append(*joiner);
    }
    Gtk::Widget* chip = makeChip(rule.terms[i]);
    chip->set_halign(Gtk::Align::START);
    row->append(*chip);
  }
  setUpAddTerm();
  addTerm_.set_halign(Gtk::Align::START);
  row->append(addTerm_);
  append(*row);
}

Gtk::Widget* EmotionTermsRow::makeChip(const EmotionTerm& term) {
  auto* chip = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 2);
  chip->add_css_class("kanvel-emotion-chip");
  chip->set_valign(Gtk::Align::CENTER);
  auto* name = Gtk::make_managed<Gtk::Label>(EmotionEditorLabels::termLabel(term.shape));
  name->add_css_class("kanvel-emotion-caption");
  auto* score = Gtk::make_managed<EmotionLiveLabel>(timeline_, [this, termID = term.id] {
    const auto& state = EmotionLiveReadout::stateFor(presenter_.emotionPatterns().live(), ruleID_);
    return EmotionLiveLabel::Reading{EmotionLiveReadout::termScoreText(state, termID)};
  });
  score->add_css_class("kanvel-emotion-caption2");
  score->add_css_class("kanvel-emotion-mono");
  score->add_css_class("kanvel-emotion-secondary");
  auto* remove = Gtk::make_managed<Gtk::Button>();
  remove->set_icon_name("window-close-symbolic");
  remove->set_has_frame(false);
  remove->add_css_class("kanvel-emotion-secondary");
  remove->signal_clicked().connect([this, termID = term.id] { presenter_.removeTerm(ruleID_, termID); });
  chip->append(*name);
  chip->append(*score);
  chip->append(*remove);
  return chip;
}

void EmotionTermsRow::setUpAddTerm() {
  auto* label = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("list-add-symbolic");
  auto* text = Gtk::make_managed<Gtk::Label>(L10n::t("emotion.pattern.add_term"));
  text->add_css_class("kanvel-emotion-caption");
  label->append(*icon);
  label->append(*text);
  addTerm_.set_child(*label);
  addTerm_.set_has_frame(false);
  addTerm_.set_always_show_arrow(false);
  addTerm_.set_valign(Gtk::Align::CENTER);
  auto* popover = Gtk::make_managed<Gtk::Popover>();
  popover->set_child(*Gtk::make_managed<EmotionTermPicker>([this, popover](EmotionTriggerShape shape) {
    popover->popdown();
    presenter_.pickTerm(shape);
  }));
  popover->signal_show().connect([this] { presenter_.openTermPicker(ruleID_); });
  popover->signal_closed().connect([this] { presenter_.dismissTermPicker(); });
  addTerm_.set_popover(*popover);
}

}  // namespace kanvel

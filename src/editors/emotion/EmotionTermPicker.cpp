#include "editors/emotion/EmotionTermPicker.h"

#include "editors/emotion/EmotionCalibrationWizard.h"
#include "editors/emotion/EmotionEditorLabels.h"
#include "settings/L10n.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>

namespace kanvel {

EmotionTermPicker::EmotionTermPicker(std::function<void(EmotionTriggerShape)> picked)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8) {
  set_margin(12);
  set_size_request(220, -1);
  auto* heading = Gtk::make_managed<Gtk::Label>(L10n::t("emotion.pattern.add_term"));
  heading->set_xalign(0);
  heading->add_css_class("kanvel-emotion-headline");
  append(*heading);
  for (auto region : allEmotionTriggerRegions()) {
    auto* title = Gtk::make_managed<Gtk::Label>(EmotionEditorLabels::regionLabel(region));
    title->set_xalign(0);
    title->add_css_class("kanvel-emotion-caption");
    title->add_css_class("kanvel-emotion-secondary");
    append(*title);
    for (auto shape : shapesOf(region)) {
      auto* button = Gtk::make_managed<Gtk::Button>();
      auto* label = Gtk::make_managed<Gtk::Label>(EmotionEditorLabels::termLabel(shape));
      label->set_xalign(0);
      button->set_child(*label);
      button->set_has_frame(false);
      button->set_hexpand(true);
      button->signal_clicked().connect([picked, shape] { picked(shape); });
      append(*button);
    }
  }
}

}  // namespace kanvel

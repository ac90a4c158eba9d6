#pragma once

#include "editors/emotion/EmotionEditorTimeline.h"
#include "editors/emotion/EmotionPatternPanelPresenter.h"

#include <functional>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>
#include <gtkmm/scale.h>

namespace kanvel {

// The expanded part of a rule card: calibrate, binary mode, the fade durations, the rule's active
// or idle state and the remove button (which only asks).
class EmotionRuleDetailEditor : public Gtk::Box {
 public:
  static constexpr double kMaximumDuration = 1.5;

  EmotionRuleDetailEditor(EmotionPatternPanelPresenter& presenter, EmotionEditorTimeline& timeline, const EmotionRule& rule);

  // Shows stored values that changed without a rebuild (a slider's own drag among them).
  void showValues(const EmotionRule& rule);

  Gtk::Button& calibrateButton() { return calibrate_; }
  Gtk::CheckButton& binaryToggle() { return binary_; }
  Gtk::Button& removeButton() { return remove_; }
  // None while binary mode hides the sliders.
  Gtk::Scale* enterSlider() { return enter_.scale; }
  std::string enterReadout() const { return enter_.readout ? std::string(enter_.readout->get_text()) : std::string(); }

 private:
  struct SliderRow {
    Gtk::Scale* scale = nullptr;
    Gtk::Label* readout = nullptr;
    sigc::connection changed;
  };

  Gtk::Widget* labeledSlider(const std::string& title, double value, SliderRow& row,
                             std::function<void(EmotionRule&, double)> set);
  static void showSliderValue(SliderRow& row, double value);

  EmotionPatternPanelPresenter& presenter_;
  std::string ruleID_;
  Gtk::Button calibrate_;
  Gtk::CheckButton binary_;
  Gtk::Button remove_;
  SliderRow enter_;
  SliderRow exit_;
};

}  // namespace kanvel

#pragma once

#include "editors/emotion/EmotionCalibrationWizard.h"
#include "editors/emotion/EmotionEditorTimeline.h"
#include "pipeline/PanelLiveMeterStore.h"
#include "settings/ScopedConnection.h"

#include <functional>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <map>

namespace kanvel {

// The calibration sheet's content: intro, a one-second hold sampled on the editor's shared
// timeline, then the proposed regions to confirm. Apply hands the decision to `onSave`; the
// creator applies it to the rule as it stands then and closes the sheet.
class EmotionCalibrationWizardView : public Gtk::Box {
 public:
  EmotionCalibrationWizardView(const EmotionRule& rule, EmotionEditorTimeline& timeline, PanelLiveMeterStore& meterStore,
                               std::function<void(const EmotionCalibrationResult&)> onSave,
                               std::function<void()> onCancel);

  const EmotionCalibrationWizard& wizard() const { return wizard_; }
  Gtk::Button* beginButton() { return begin_; }
  Gtk::Button* applyButton() { return apply_; }
  Gtk::Button* cancelButton() { return cancel_; }
  Gtk::CheckButton* regionToggle(EmotionTriggerRegion region);
  std::string countdownText() const { return countdown_ ? std::string(countdown_->get_text()) : std::string(); }

 private:
  void showPhase();
  void showIntro();
  void showHolding();
  void showPickRegions();
  void beginHold();
  void sampled(double now);
  Gtk::Widget* regionRow(EmotionTriggerRegion region);
  Gtk::Widget* buttonRow(const std::string& actionKey, Gtk::Button*& action);
  Gtk::Label* wrappingText(const std::string& text);
  void clearContent();

  EmotionCalibrationWizard wizard_;
  std::string displayName_;
  EmotionEditorTimeline& timeline_;
  PanelLiveMeterStore& meterStore_;
  std::function<void(const EmotionCalibrationResult&)> onSave_;
  std::function<void()> onCancel_;
  Gtk::Label title_;
  Gtk::Box content_;
  Gtk::Button* begin_ = nullptr;
  Gtk::Button* apply_ = nullptr;
  Gtk::Button* cancel_ = nullptr;
  Gtk::Label* countdown_ = nullptr;
  Gtk::DrawingArea* ring_ = nullptr;
  std::map<EmotionTriggerRegion, Gtk::CheckButton*> regionToggles_;
  ScopedConnection sampler_;
};

}  // namespace kanvel

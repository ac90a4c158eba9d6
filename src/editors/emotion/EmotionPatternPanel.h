#pragma once

#include "editors/emotion/EmotionEditorTimeline.h"
#include "editors/emotion/EmotionPatternPanelPresenter.h"
#include "pipeline/PanelLiveMeterStore.h"
#include "settings/ScopedConnection.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>
#include <map>
#include <memory>
#include <vector>

namespace kanvel {

class EmotionCalibrationWizardView;
class EmotionRuleCard;

// The side panel's emotion-pattern editor: the profile switch, adding expressions, one card per
// rule, saving, loading and resetting. Every edit goes through the engine, which stores it at
// once; while a popover, dialog or the calibration sheet is open the side panel's periodic
// rebuild is held off. All live parts tick on one shared timeline.
class EmotionPatternPanel : public Gtk::Box {
 public:
  // `useModeRaw`: the stored use mode, which decides what the list says while no expression is known.
  EmotionPatternPanel(EmotionPatternController& emotionPatterns, SidePanelSessionState& panelSession,
                      StoredSetting<std::string>& useModeRaw, PanelLiveMeterStore& meterStore, time::Clock& clock);
  ~EmotionPatternPanel() override;

  EmotionPatternPanelPresenter& presenter() { return presenter_; }
  EmotionEditorTimeline& timeline() { return timeline_; }
  // The card of a rule, if it is shown.
  EmotionRuleCard* cardFor(const std::string& ruleID);
  std::vector<std::string> shownRuleIDs() const;
  Gtk::CheckButton& enabledToggle() { return enabled_; }
  Gtk::MenuButton& addExpressionButton() { return addExpression_; }
  Gtk::Button& resetButton() { return reset_; }
  // The open confirmation (delete or reset) and the calibration sheet, if any.
  Gtk::MessageDialog* openDialog() { return dialog_.get(); }
  Gtk::Window* calibrationSheet() { return sheet_.get(); }
  EmotionCalibrationWizardView* calibrationView() { return wizardView_; }
  std::string helpTexts() const;

 private:
  Gtk::Widget* makeHeader();
  void setUpAddExpression();
  void fillAddExpressionPicker();
  void profileChanged();
  void rebuildCards();
  void showTexts();
  void syncPresented();
  void presentDialog(const std::string& title, const std::string& message, const std::string& actionKey,
                     const std::string& cancelKey, std::function<void(bool)> answered);
  void closeDialog();
  void presentSheet(const EmotionRule& rule);
  void closeSheet();
  void saveProfileAs();
  void loadProfile();

  EmotionPatternPanelPresenter presenter_;
  PanelLiveMeterStore& meterStore_;
  EmotionEditorTimeline timeline_;
  Gtk::CheckButton enabled_;
  Gtk::MenuButton addExpression_;
  Gtk::Box addExpressionList_;
  Gtk::Button save_;
  Gtk::Button load_;
  Gtk::Button reset_;
  Gtk::Box list_;
  Gtk::Label help_;
  Gtk::Label waiting_;
  Gtk::Label importError_;
  Gtk::Box cards_;
  std::map<std::string, EmotionRuleCard*> cardByID_;
  // The profile as the cards were built from it, with the values the cards update in place
  // (threshold, durations) left out: only a change of the rest needs new cards.
  std::vector<EmotionRule> builtStructure_;
  bool builtOnce_ = false;
  std::unique_ptr<Gtk::MessageDialog> dialog_;
  enum class DialogKind { none, remove, reset } dialogKind_ = DialogKind::none;
  std::unique_ptr<Gtk::Window> sheet_;
  std::string sheetRuleID_;
  EmotionCalibrationWizardView* wizardView_ = nullptr;
  Glib::RefPtr<Gtk::FileChooserNative> filePanel_;
  std::vector<ScopedConnection> connections_;
};

}  // namespace kanvel

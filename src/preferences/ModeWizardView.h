#pragma once

#include "preferences/ModeWizardModel.h"
#include "preferences/WizardReadiness.h"
#include "settings/Observable.h"
#include "settings/ScopedConnection.h"

#include <array>
#include <filesystem>
#include <functional>
#include <gtkmm.h>
#include <vector>

namespace kanvel {

class NDISender;
class SyphonSender;

// The mode wizard as a 560 × 460 modal sheet of the main window: a header with the step title and
// Cancel, one page per step in a stack, and a footer with Back and the primary button. Every rule
// lives in ModeWizardModel; this class only presents it.
class ModeWizardView : public Gtk::Window {
 public:
  // The process's video outputs, which the sheet shows and drives; they outlive it.
  struct VideoOutputs {
    VirtualCameraManager& virtualCamera;
    NDISender& ndi;
    SyphonSender& syphon;
  };

  // Over the video outputs, the face engine's refusal and this machine's camera nodes. The
  // crash-report step names `crashReportsDirectory` as where reports are kept.
  ModeWizardView(Gtk::Window& parent, AppPreferences& preferences, bool isFirstRun, std::function<void(AppUseMode)> onFinished,
                 VideoOutputs outputs, Observable<std::optional<files::RefusedFile>>& faceEngineRefusal,
                 std::filesystem::path crashReportsDirectory);
  // Over the given ports and output state, which `refreshOutputs()` re-reads.
  ModeWizardView(Gtk::Window& parent, AppPreferences& preferences, bool isFirstRun, std::function<void(AppUseMode)> onFinished,
                 ModeWizardPorts ports, std::function<WizardOutputState()> outputs,
                 std::filesystem::path crashReportsDirectory);

  ~ModeWizardView() override;

  ModeWizardModel& model() { return model_; }
  void refreshOutputs() { update(); }

 private:
  struct SetupRowWidgets {
    Gtk::Image* icon = nullptr;
    Gtk::Label* detail = nullptr;
    Gtk::Button* button = nullptr;
  };

  void build();
  Gtk::Widget& buildDisclaimer();
  Gtk::Widget& buildCrashReports();
  Gtk::Widget& buildSetup();
  Gtk::Widget& buildChoose();
  Gtk::Widget& buildConfigure();
  Gtk::Widget& buildDone();
  Gtk::Button& buildModeCard(AppUseMode mode);
  void update();
  void updateSetup();
  void updateConfigure();
  void updateDone();
  void watchExtension(bool watching);
  static Gtk::Label& makeText(const std::string& text, bool secondary = true);
  static void fitToWidth(Gtk::Label& label);
  static void setTone(Gtk::Widget& widget, const char* cssClass);

  ModeWizardModel model_;
  std::function<WizardOutputState()> outputs_;
  std::filesystem::path crashReportsDirectory_;
  std::vector<ScopedConnection> connections_;
  bool updating_ = false;
  bool watchingExtension_ = false;

  Gtk::Box root_{Gtk::Orientation::VERTICAL};
  Gtk::Box header_{Gtk::Orientation::HORIZONTAL};
  Gtk::Label title_;
  Gtk::Button cancel_;
  Gtk::Stack pages_;
  Gtk::Box footer_{Gtk::Orientation::HORIZONTAL};
  Gtk::Button back_;
  Gtk::Button primary_;

  Gtk::CheckButton disclaimerBox_;
  Gtk::CheckButton crashBox_;
  std::array<SetupRowWidgets, 3> setupRows_;
  std::array<Gtk::Button*, 2> cards_{};
  std::array<Gtk::Image*, 2> cardIcons_{};
  Gtk::Box faceLinkConfig_{Gtk::Orientation::VERTICAL, 10};
  Gtk::Box avatarConfig_{Gtk::Orientation::VERTICAL, 10};
  std::vector<Gtk::CheckButton*> protocolButtons_;
  std::vector<Gtk::CheckButton*> destinationButtons_;
  Gtk::Label destinationSummary_;
  Gtk::Label destinationHint_;
  Gtk::Label destinationWarning_;
  Gtk::Label vrmName_;
  Gtk::Label switchWarning_;
  Gtk::Image doneMark_;
  Gtk::Label doneBody_;
  Gtk::Label engineRefusal_;
  Gtk::Button engineCopy_;
  std::string engineCommand_;
  Gtk::Box doneSection_{Gtk::Orientation::VERTICAL, 8};
  Gtk::Label sectionText_;
  Gtk::Label sectionDetail_;
  Gtk::Label sectionError_;
  Gtk::Button sectionButton_;
  WizardReadinessSection::Action sectionAction_ = WizardReadinessSection::Action::none;
};

}  // namespace kanvel

#pragma once

#include "platform/time/Clock.h"
#include "preferences/FrameSharingSection.h"
#include "preferences/SenderSharingOutput.h"
#include "preferences/VirtualCameraPanePresenter.h"
#include "video/NDISender.h"
#include "video/SyphonSender.h"

#include <adwaita.h>
#include <gtkmm.h>
#include <memory>
#include <vector>

namespace kanvel {

// The virtual-camera tab: where the avatar video goes, mirroring, the avatar page's background, and
// the camera extension, the NDI section or the frame-sharing section for the chosen destination.
// Coming on screen refreshes the extension phase and the senders' availability and re-applies the
// route.
class VirtualCameraSettingsPane : public Gtk::Box {
 public:
  struct Objects {
    AppPreferences& preferences;
    VirtualCameraManager& vcam;
    NDISender& ndi;
    SyphonSender& syphon;
    BackgroundAssetStore& backgrounds;
    time::Clock& clock;
  };

  explicit VirtualCameraSettingsPane(Objects objects);
  ~VirtualCameraSettingsPane() override;

  VirtualCameraPanePresenter& presenter() { return presenter_; }

 private:
  void buildOutputSection(AdwPreferencesPage* page);
  void buildBackgroundSection(AdwPreferencesPage* page);
  void buildExtensionSection(AdwPreferencesPage* page);
  void buildSharingSections(AdwPreferencesPage* page);
  void observe();
  void refresh();
  void chooseImage();

  Objects objects_;
  AvatarFileIntake intake_;
  VirtualCameraPanePresenter presenter_;
  SenderSharingOutput<NDISender> ndiOutput_;
  SenderSharingOutput<SyphonSender> syphonOutput_;
  std::unique_ptr<FrameSharingSectionPresenter> ndiPresenter_;
  std::unique_ptr<FrameSharingSectionPresenter> syphonPresenter_;
  std::unique_ptr<FrameSharingSection> ndiSection_;
  std::unique_ptr<FrameSharingSection> syphonSection_;

  std::vector<Gtk::CheckButton*> destinationButtons_;
  Gtk::Label* destinationSummary_ = nullptr;
  Gtk::Label* frameRouteNote_ = nullptr;
  Gtk::Switch* mirror_ = nullptr;
  AdwComboRow* backgroundMode_ = nullptr;
  Gtk::Box* swatches_ = nullptr;
  Gtk::Label* imageFile_ = nullptr;
  Gtk::Box* imageButtons_ = nullptr;
  Gtk::Button* clearImage_ = nullptr;
  Gtk::Label* pickError_ = nullptr;
  AdwPreferencesGroup* extensionGroup_ = nullptr;
  Gtk::Label* extensionStatus_ = nullptr;
  Gtk::Label* extensionError_ = nullptr;
  Gtk::Label* startedOutsideNote_ = nullptr;
  Gtk::Label* reachProblem_ = nullptr;
  Gtk::Label* readersNote_ = nullptr;
  Gtk::Box* openSettings_ = nullptr;
  std::vector<Gtk::Button*> extensionButtons_;
  Glib::RefPtr<Gtk::FileChooserNative> openPanel_;
  bool refreshing_ = false;
  std::vector<ScopedConnection> connections_;
};

}  // namespace kanvel

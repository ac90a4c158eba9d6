#pragma once

#include "pipeline/PanelLiveMeterStore.h"
#include "preferences/CameraPanePresenter.h"

#include <adwaita.h>
#include <gtkmm.h>
#include <memory>
#include <vector>

namespace kanvel {

// The camera tab: device, resolution, mirroring, the intrinsics re-estimate and, in a collapsible
// section, the live intrinsics sampled four times a second with their export.
class CameraSettingsPane : public Gtk::Box {
 public:
  CameraSettingsPane(AppPreferences& preferences, std::unique_ptr<CameraPaneTarget> target, PanelLiveMeterStore& meterStore);
  ~CameraSettingsPane() override;

  CameraPanePresenter& presenter() { return presenter_; }

 private:
  void buildCaptureSection(AdwPreferencesPage* page);
  void buildIntrinsicsSection(AdwPreferencesPage* page);
  void refreshDevices();
  void refreshResolutionNote();
  void refreshLiveIntrinsics();
  void setExpanded(bool expanded);
  void exportIntrinsics();

  AppPreferences& preferences_;
  std::unique_ptr<CameraPaneTarget> target_;
  PanelLiveMeterStore& meterStore_;
  CameraPanePresenter presenter_;
  std::vector<CameraPanePresenter::DeviceRow> deviceRows_;
  AdwComboRow* deviceRow_ = nullptr;
  Gtk::Label* activeResolution_ = nullptr;
  AdwComboRow* resolutionRow_ = nullptr;
  GtkWidget* mirrorRow_ = nullptr;
  std::vector<std::pair<AdwActionRow*, Gtk::Label*>> intrinsicsRows_;
  AdwActionRow* pendingRow_ = nullptr;
  Gtk::Button* exportButton_ = nullptr;
  Gtk::Label* exportError_ = nullptr;
  sigc::connection sampling_;
  Glib::RefPtr<Gtk::FileChooserNative> savePanel_;
  std::vector<ScopedConnection> connections_;
};

}  // namespace kanvel

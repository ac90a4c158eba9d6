#pragma once

#include "platform/dispatch/WeakFactory.h"
#include "platform/result/Result.h"
#include "platform/time/Clock.h"
#include "settings/AppPreferences.h"
#include "stage/AvatarFileIntake.h"
#include "stage/BackgroundAssetStore.h"
#include "stage/DebugDumpReveal.h"
#include "stage/StageMode.h"
#include "stage/StageToolbarButtons.h"
#include "stage/VRMAssetStore.h"
#include "stage/VRMLicensePrompt.h"
#include "tracking/records/PlaneGeometry.h"

#include <sigc++/signal.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kanvel {

// One dragged item as the drop hands it over: a local file when it carries one, and the name the
// source suggests for it ("" when it has none).
struct StageDroppedItem {
  std::optional<std::filesystem::path> file;
  std::string suggestedName;
  bool operator==(const StageDroppedItem&) const = default;
};

// A message the stage shows in an alert until the user closes it: a title and a text, both final.
struct StageNotice {
  std::string title;
  std::string message;
  bool operator==(const StageNotice&) const = default;
};

// The stage's state and rules without a widget: which alerts and sheets are up, what the toolbar
// buttons and the file intake do, and what the avatar host's callbacks change. The view state starts
// empty with every presenter, as it does with every new stage; only the settings store survives.
// Main thread only.
class CameraVRMStagePresenter {
 public:
  struct Hooks {
    // Opens the model-file chooser; the chooser hands a chosen file to `installDroppedOrPickedVRM`.
    std::function<void()> pickModelFile;
    // Opens the VRoid Hub picker; unset, the toolbar has no VRoid Hub button.
    std::function<void()> openVRoidHub;
    // Shows a folder in the file manager; answers why it could not, or none.
    std::function<std::optional<FolderNotShown>(const std::filesystem::path&)> revealFolder;
  };

  // Models and backgrounds are installed through `intake`, so the window keeps drawing while a file is
  // checked and copied; the outcome (a reloaded avatar, an alert) follows once the install ends.
  CameraVRMStagePresenter(AppPreferences& preferences, VRMAssetStore& models, BackgroundAssetStore& backgrounds,
                          AvatarFileIntake& intake, StageMode mode, Hooks hooks = {});

  StageMode mode() const { return mode_; }
  // Set by the shell once it can open the VRoid Hub picker.
  void setOpenVRoidHub(std::function<void()> open);
  // The size of the camera's picture-in-picture for a stage `stageWidth` wide.
  static Size2i pipSize(double stageWidth);
  // The inset at the bottom-trailing corner of an area `areaWidth` × `areaHeight` whose top `topBand`
  // points hold the hand toggle and the model badge: `pipSize` of the stage's width, made smaller at
  // 4:3 where it would reach into that band or take more than half the area's width (the avatar's),
  // but never below kPipMinimumHeight, which pipAreaMinimumHeight keeps room for. In a short window
  // the full size reached up over the toolbar and hid the avatar.
  static Rect2i pipFrame(double stageWidth, int areaWidth, int areaHeight, int topBand);
  static int pipAreaMinimumHeight(int topBand) { return topBand + kPipMinimumHeight + kPipMargin; }
  static constexpr int kPipMargin = 14;
  // Room for the inset's 32-point collapse button and a picture around it.
  static constexpr int kPipMinimumHeight = 60;
  std::vector<StageToolbarButton> toolbarButtons() const;
  void press(StageToolbarAction action);
  bool handToggleEnabled() const { return preferences_.useModeRaw.get() == "avatarStudio"; }
  void setHandTrackingEnabled(bool enabled) { preferences_.handTrackingEnabled = enabled; }
  void setPipCollapsed(bool collapsed) { preferences_.pipCameraPreviewCollapsed = collapsed; }

  // Drag and drop. Only outside `cameraOnly` does a drag highlight the stage or a drop land.
  void setDropTargeted(bool targeted);
  bool dropHighlighted() const { return mode_ != StageMode::cameraOnly && isVRMDropTargeted_; }
  // Takes at most one file: the first item that carries one. Answers whether the drop is taken.
  bool acceptStageFileDrop(const std::vector<StageDroppedItem>& items);
  // A model or image that reached the stage (a taken drop, or a drop on the avatar page itself).
  void routeDroppedFile(const std::filesystem::path& file);
  void installDroppedOrPickedVRM(const std::filesystem::path& file);
  void backgroundImageDropped(const std::filesystem::path& file);

  // Alerts and their answers.
  const std::optional<std::filesystem::path>& pendingBackground() const { return pendingBackgroundURL_; }
  bool showsBackgroundConfirm() const { return showBackgroundConfirm_ && pendingBackgroundURL_.has_value(); }
  void answerBackgroundConfirm(bool install);
  void installDroppedBackground(const std::filesystem::path& file);
  const std::optional<std::string>& backgroundInstallError() const { return backgroundInstallError_; }
  void dismissBackgroundError();
  bool showsUseSampleConfirm() const { return showUseSampleConfirm_; }
  void answerUseSampleConfirm(bool useSample);
  const std::optional<StageNotice>& notice() const { return notice_; }
  void dismissNotice();

  // Usage-terms consent, as the avatar host asks for it.
  bool hasAcceptedVRMLicense(const std::string& hash) const { return preferences_.hasAcceptedVRMLicense(hash); }
  void onVRMLicenseAccepted(const std::string& hash, const std::string& path);
  void onLicenseConsentNeeded(const VRMLicensePrompt& prompt, std::function<void(bool)> decide);
  const std::optional<VRMLicensePrompt>& licensePrompt() const { return licensePrompt_; }
  // The answer to the prompt with `promptId`; an answer to a prompt no longer shown is dropped.
  void answerConsent(const std::string& promptId, bool accepted);
  void handleVRMLicenseDeclined(const std::string& path);

  // What the page made of the model it was given. A model it showed is settled; one it could not
  // load gives way to the model it replaced, or to the sample, with an alert naming it.
  void handleVRMShown(const std::string& path);
  void handleVRMLoadFailed(const std::string& path, const std::string& pageError);
  // A user model whose file was removed meanwhile is forgotten, so that the name shown, the settings
  // and the log follow what the stage shows: checked now and every second from then on.
  void watchUserModelFile(time::Clock& clock);
  void checkUserModelFile();

  // Records the outcome for the settings' readout. A failed dump, or one whose folder no file manager
  // could show, is told in the stage's alert only when the stage's own button asked for it: a dump
  // asked for in the settings window is told on the line beside that window's button, once.
  void onDebugDumpFinished(const Result<std::filesystem::path, std::string>& result);

  // Any change of the view state above.
  sigc::signal<void()> signalChanged;

 private:
  void showNotice(StageNotice notice);
  void modelInstalled(const std::filesystem::path& file, const Result<std::string, VRMAssetStoreError>& installed);
  void backgroundInstalled(const Result<std::string, BackgroundAssetStoreError>& installed);

  AppPreferences& preferences_;
  VRMAssetStore& models_;
  BackgroundAssetStore& backgrounds_;
  AvatarFileIntake& intake_;
  StageMode mode_;
  Hooks hooks_;
  bool isVRMDropTargeted_ = false;
  std::optional<std::filesystem::path> pendingBackgroundURL_;
  bool showBackgroundConfirm_ = false;
  std::optional<std::string> backgroundInstallError_;
  std::optional<VRMLicensePrompt> licensePrompt_;
  std::function<void(bool)> licenseDecision_;
  bool showUseSampleConfirm_ = false;
  std::optional<StageNotice> notice_;
  // The dump counter's value right after this stage's button raised it; -1 before it ever did.
  int64_t ownDumpTick_ = -1;
  time::Timer userModelWatch_;
  WeakFactory<CameraVRMStagePresenter> weak_{this};
};

}  // namespace kanvel

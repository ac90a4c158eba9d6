#pragma once

#include "platform/defaults/DefaultsDomain.h"
#include "settings/AppEnumerations.h"
#include "settings/AvatarSelectionSource.h"
#include "settings/OutputRouting.h"
#include "settings/SettingsStorageNotice.h"
#include "settings/StoredSetting.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace kanvel {

// The application's one settings store: every user-facing setting over the standard defaults domain,
// the event counters, and the rules that tie settings together. Main thread only.
class AppPreferences {
 public:
  // `avatarSource` tells which avatar model and background image are installed; none counts as neither.
  AppPreferences(platform::DefaultsDomain& defaults, std::shared_ptr<const AvatarSelectionSource> avatarSource);
  AppPreferences(const AppPreferences&) = delete;
  AppPreferences& operator=(const AppPreferences&) = delete;

  platform::DefaultsDomain& defaults() { return defaults_; }

  // The store-wide change signal.
  sigc::signal<void()> signalChanged;

  // Settings that could not be saved, and a settings file that could not be read at start.
  SettingsStorageNotice storageNotice;

  StoredSetting<std::string> useModeRaw;
  StoredSetting<bool> acceptedPrivateAPIDisclaimer;
  StoredSetting<bool> crashReportsOptIn;
  StoredSetting<bool> mosaicPreview;
  StoredSetting<bool> showLandmarks;
  StoredSetting<bool> mirrorOverrideEnabled;
  StoredSetting<bool> mirrorPreview;
  StoredSetting<bool> showDebugOverlay;
  StoredSetting<std::string> visualizationModeRaw;
  StoredSetting<bool> showBlendshapePanel;
  StoredSetting<bool> showDiagnostics;
  StoredSetting<bool> pipCameraPreviewCollapsed;
  StoredSetting<bool> vrmMirrored;
  StoredSetting<bool> vrmHasUserModel;
  StoredSetting<std::string> vrmDisplayName;
  Tick vrmModelEpoch;
  StoredSetting<std::string> acceptedVRMLicenseHashesJSON;
  StoredSetting<std::string> lastAcceptedVRMRelativePath;
  StoredSetting<std::string> selectedDeviceID;
  StoredSetting<std::string> selectionModeRaw;
  StoredSetting<std::string> resolutionPresetRaw;
  StoredSetting<std::string> outputProtocolRaw;
  StoredSetting<bool> injectARKitCustomParams;
  StoredSetting<double> faceLossHoldSeconds;
  StoredSetting<bool> handTrackingEnabled;
  StoredSetting<bool> poseTrackingEnabled;
  StoredSetting<bool> poseShoulderUpDown;
  StoredSetting<std::string> poseWristSourceRaw;
  StoredSetting<double> limbReturnPercent;
  StoredSetting<double> limbEntryPercent;
  Tick upperBodyFrontResetTick;
  Tick debugDumpTick;
  ObservableField<std::string> lastDebugDumpPath;
  ObservableField<std::string> lastDebugDumpError;
  // Why the folder of the last dump written could not be shown in a file manager ("" when it was).
  ObservableField<std::string> lastDebugDumpRevealError;
  Tick modeWizardTick;
  ObservableField<SettingsTab> preferredSettingsTab;
  Tick settingsTabRequestTick;
  StoredSetting<double> smoothingStrength;
  StoredSetting<bool> virtualCameraCaptureEnabled;
  StoredSetting<bool> virtualCameraMirror;
  StoredSetting<std::string> avatarVideoDestinationRaw;
  StoredSetting<std::string> avatarBackgroundModeRaw;
  StoredSetting<std::string> avatarBackgroundColorHex;
  StoredSetting<std::string> avatarBackgroundDisplayName;
  StoredSetting<bool> avatarBackgroundHasImage;
  // Written by the background store with the two above; held here so that a value of the wrong
  // type is found and replaced with theirs.
  StoredSetting<std::string> avatarBackgroundExtension;
  StoredSetting<std::string> ndiSourceName;
  StoredSetting<std::string> syphonServerName;
  StoredSetting<std::string> languageRaw;
  StoredSetting<bool> updatesAutomaticChecks;
  // VRoid Hub: the service, and this build's registered OAuth client and token proxy (empty: not configured).
  StoredSetting<std::string> vroidHubServiceBaseURL;
  StoredSetting<std::string> vroidHubClientID;
  StoredSetting<std::string> vroidHubTokenProxyBaseURL;

  // The stored use mode; empty or unknown text is Face Link, as in every rule that reads it.
  AppUseMode useMode() const;
  // The stored use mode only when it names one: none means the mode wizard has not been finished.
  std::optional<AppUseMode> chosenUseMode() const;
  // The stored protocol with legacy spellings resolved.
  TrackingOutputProtocol outputProtocol() const;
  OutputRouting outputRouting() const;

  // Rules.
  void applyUseMode(AppUseMode mode);
  void applyAvatarVideoDestination(AvatarVideoDestination destination, bool preferTransparentForNDI);
  void requestModeWizard();
  void refreshVRMSelection();
  bool hasAcceptedVRMLicense(const std::string& hash) const;
  void acceptVRMLicense(const std::string& hash, const std::string& relativePath);

  AppLanguage language() const;
  void setLanguage(AppLanguage language);
  // "en", "ja", or the user's current locale identifier.
  std::string interfaceLocale() const;

  // Set by the application shell: makes the main window key and brings it to the front.
  std::function<void()> presentMainWindow;

 private:
  void runStartupSequence();
  // Before anything is migrated or written: a stored value of the wrong type for a setting (it reads
  // as the default) is removed after the file as it was read is kept aside, and said once; so is what
  // the remembered mode choices hold beyond the modes and settings they have.
  void replaceValuesOfTheWrongType();
  void applyLanguageToRuntime(AppLanguage language);
  void migrateLegacyOutputProtocolIfNeeded();
  void migrateUseModeIfNeeded();
  void migrateAvatarVideoDestinationIfNeeded();
  void syncCaptureFlagFromDestination();
  std::set<std::string> acceptedVRMLicenseHashSet() const;
  void writeAcceptedVRMLicenseHashes(const std::set<std::string>& hashes);

  platform::DefaultsDomain& defaults_;
  std::shared_ptr<const AvatarSelectionSource> avatarSource_;
};

}  // namespace kanvel

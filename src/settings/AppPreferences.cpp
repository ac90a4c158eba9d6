/*
 * Keeps the application's settings over one defaults domain, with the rules that tie some of them
 * together. Construction binds settings to their keys and defaults, then runs a startup pass that
 * sets the language, clears values of the wrong type, migrates older stores and refreshes what is
 * known of the installed avatar. Later changes to linked settings go through the rule methods,
 * which write first and then emit signalChanged, so that listeners read the new values. The
 * capture flag is derived from the use mode and the video destination, and the mode switch and the
 * sync method must keep using the same condition.
 */
#include "settings/AppPreferences.h"

#include "platform/log/Log.h"
#include "settings/L10n.h"
#include "settings/ModeChoices.h"
#include "settings/TrackingOutputProtocol.h"
#include "platform/text/BoundedJSON.h"
#include "platform/text/TextUtil.h"

#include <nlohmann/json.hpp>

namespace kanvel {
namespace {

// Holds a one-element list while a fixed language is chosen and is removed for the system
// language; see applyLanguageToRuntime.
constexpr const char* kAppleLanguagesKey = "AppleLanguages";
constexpr const char* kRetiredSendVMCKey = "output.sendVMC";
// Per use mode, the settings a switch sets as the user last had them in that mode.
constexpr const char* kModeChoicesKey = "app.modeChoices";

// Hashes are hexadecimal, so ASCII lower-casing is the whole story.
std::string trimmedLowercase(const std::string& text) { return text::asciiLowercased(text::trimmed(text)); }

// The first variable that is set and not empty wins, LC_ALL before LC_MESSAGES before LANG.
// Encoding and modifier are cut off: "ja_JP.UTF-8" gives "ja_JP" and "de_DE@euro" gives "de_DE".
// The cut comes before the test for the C locale, so "C.UTF-8" gives "en" as plain "C" does.
std::string systemLocaleIdentifier() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
      std::string text(value);
      text = text.substr(0, text.find_first_of(".@"));
      if (text == "C" || text == "POSIX") return "en";
      return text;
    }
  }
  return "en";
}

}  // namespace

// The last argument of a setting is what it reads as when nothing usable is stored. The ticks and
// observable fields take signalChanged, which must therefore stay declared ahead of them in the
// class, since members are built in declaration order. A setting added here also belongs in the
// list in replaceValuesOfTheWrongType, or a value of the wrong type is not looked for.
AppPreferences::AppPreferences(platform::DefaultsDomain& d, std::shared_ptr<const AvatarSelectionSource> avatarSource)
    : storageNotice(d),
      useModeRaw(d, "app.useMode", ""),
      acceptedPrivateAPIDisclaimer(d, "onboarding.acceptedPrivateAPI", false),
      crashReportsOptIn(d, "privacy.crashReportsOptIn", false),
      mosaicPreview(d, "privacy.mosaicPreview", true),
      showLandmarks(d, "privacy.showLandmarks", true),
      mirrorOverrideEnabled(d, "preview.mirrorOverride", false),
      mirrorPreview(d, "preview.mirror", true),
      showDebugOverlay(d, "preview.showDebugOverlay", false),
      visualizationModeRaw(d, "preview.visualizationMode", "Both"),
      showBlendshapePanel(d, "preview.showBlendshapePanel", true),
      showDiagnostics(d, "preview.showDiagnostics", false),
      pipCameraPreviewCollapsed(d, "preview.pipCameraPreviewCollapsed", false),
      vrmMirrored(d, "preview.vrmMirrored", true),
      vrmHasUserModel(d, "preview.vrmHasUserModel", false),
      vrmDisplayName(d, "preview.vrmDisplayName", "sample.vrm"),
      vrmModelEpoch(signalChanged),
      acceptedVRMLicenseHashesJSON(d, "preview.vrmAcceptedLicenseHashes", "[]"),
      lastAcceptedVRMRelativePath(d, "preview.vrmLastAcceptedRelativePath", "models/sample.vrm"),
      selectedDeviceID(d, "camera.selectedDeviceID", ""),
      selectionModeRaw(d, "camera.selectionMode", "manual"),
      resolutionPresetRaw(d, "camera.resolutionPreset", "640\u00D7480"),
      outputProtocolRaw(d, "output.protocol", "vts"),
      injectARKitCustomParams(d, "output.injectARKitCustom", true),
      faceLossHoldSeconds(d, "tracking.faceLossHoldSeconds", 0.5),
      handTrackingEnabled(d, "tracking.handTrackingEnabled", true),
      poseTrackingEnabled(d, "tracking.poseTrackingEnabled", true),
      poseShoulderUpDown(d, "tracking.poseShoulderUpDown", true),
      poseWristSourceRaw(d, "tracking.poseWristSource", "pose"),
      limbReturnPercent(d, "tracking.limbReturnPercent", 100.0),
      limbEntryPercent(d, "tracking.limbEntryPercent", 100.0),
      upperBodyFrontResetTick(signalChanged),
      debugDumpTick(signalChanged),
      lastDebugDumpPath(signalChanged, ""),
      lastDebugDumpError(signalChanged, ""),
      lastDebugDumpRevealError(signalChanged, ""),
      modeWizardTick(signalChanged),
      preferredSettingsTab(signalChanged, SettingsTab::camera),
      settingsTabRequestTick(signalChanged),
      smoothingStrength(d, "tracking.smoothingStrength", 0.15),
      virtualCameraCaptureEnabled(d, "vcam.captureEnabled", false),
      virtualCameraMirror(d, "vcam.mirrorOutput", false),
      avatarVideoDestinationRaw(d, "avatar.videoDestination", "virtualCamera"),
      avatarBackgroundModeRaw(d, "avatar.backgroundMode", "default"),
      avatarBackgroundColorHex(d, "avatar.backgroundColor", "#1E1E1E"),
      avatarBackgroundDisplayName(d, "preview.avatarBackgroundDisplayName", ""),
      avatarBackgroundHasImage(d, "preview.avatarBackgroundHasImage", false),
      avatarBackgroundExtension(d, "preview.avatarBackgroundExtension", "png"),
      ndiSourceName(d, "ndi.sourceName", "kanvel"),
      syphonServerName(d, "syphon.serverName", "kanvel"),
      languageRaw(d, "app.language", "system"),
      updatesAutomaticChecks(d, "updates.automaticChecks", true),
      vroidHubServiceBaseURL(d, "vroidhub.serviceBaseURL", "https://hub.vroid.com"),
      vroidHubClientID(d, "vroidhub.clientID", ""),
      vroidHubTokenProxyBaseURL(d, "vroidhub.tokenProxyBaseURL", ""),
      defaults_(d),
      avatarSource_(std::move(avatarSource)) {
  // Runs in the body because it uses the settings as well as defaults_ and avatarSource_, which
  // are declared last. Outside listeners cannot be connected to signalChanged yet, so they read
  // the state after construction.
  runStartupSequence();
}

AppUseMode AppPreferences::useMode() const { return chosenUseMode().value_or(AppUseMode::faceLink); }

std::optional<AppUseMode> AppPreferences::chosenUseMode() const { return enumFromRaw<AppUseMode>(useModeRaw.get()); }

TrackingOutputProtocol AppPreferences::outputProtocol() const {
  return resolvedTrackingOutputProtocol(outputProtocolRaw.get());
}

// Worked out anew on each call, so a change of mode or protocol shows in the next call with
// nothing to refresh.
OutputRouting AppPreferences::outputRouting() const { return OutputRouting::forMode(useMode(), outputProtocol()); }

// The order matters. The language comes first because the notice about replaced values is looked
// up in it. Wrong values go before the migrations, which test whether keys are present. The use
// mode is migrated before the video destination, whose last step rewrites the capture flag: with
// no mode set that writes false, and the use mode migration would lose one of its two signs of an
// older store.
void AppPreferences::runStartupSequence() {
  const std::string storedLanguage = defaults_.string(languageRaw.key()).value_or("");
  applyLanguageToRuntime(enumFromRaw<AppLanguage>(storedLanguage).value_or(AppLanguage::system));
  replaceValuesOfTheWrongType();
  migrateLegacyOutputProtocolIfNeeded();
  migrateUseModeIfNeeded();
  migrateAvatarVideoDestinationIfNeeded();
  refreshVRMSelection();
  avatarBackgroundHasImage = avatarSource_ && avatarSource_->hasUserImage();
  avatarBackgroundDisplayName = avatarSource_ ? avatarSource_->imageDisplayName() : std::string();
  signalChanged.emit();
}

void AppPreferences::replaceValuesOfTheWrongType() {
  std::vector<platform::DefaultsDomain::Change> replacements;
  std::string listed;
  auto name = [&](const std::string& key, const nlohmann::json& wrong) {
    // The replace handler turns invalid UTF-8 into replacement characters; the default one would
    // throw. A dump of more than 40 bytes is cut to 37 plus three dots, 40 in all, which keeps the
    // notice readable.
    std::string shown = wrong.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (shown.size() > 40) shown = shown.substr(0, 37) + "...";
    listed += (listed.empty() ? "" : ", ") + key + " = " + shown;
  };
  // Records a removal, a change without a value, and adds the key and old value to the notice. A
  // stored text "yes" for the boolean preview.mirror would be listed as preview.mirror = "yes".
  auto check = [&](const auto& setting) {
    const std::optional<nlohmann::json> wrong = setting.valueOfAnotherType();
    if (!wrong) return;
    replacements.push_back({setting.key(), std::nullopt});
    name(setting.key(), *wrong);
  };
  auto checkAll = [&](const auto&... settings) { (check(settings), ...); };
  checkAll(useModeRaw, acceptedPrivateAPIDisclaimer, crashReportsOptIn, mosaicPreview, showLandmarks, mirrorOverrideEnabled,
           mirrorPreview, showDebugOverlay, visualizationModeRaw, showBlendshapePanel, showDiagnostics,
           pipCameraPreviewCollapsed, vrmMirrored, vrmHasUserModel, vrmDisplayName, acceptedVRMLicenseHashesJSON,
           lastAcceptedVRMRelativePath, selectedDeviceID, selectionModeRaw, resolutionPresetRaw, outputProtocolRaw,
           injectARKitCustomParams, faceLossHoldSeconds, handTrackingEnabled, poseTrackingEnabled, poseShoulderUpDown,
           poseWristSourceRaw, limbReturnPercent, limbEntryPercent, smoothingStrength, virtualCameraCaptureEnabled,
           virtualCameraMirror, avatarVideoDestinationRaw, avatarBackgroundModeRaw, avatarBackgroundColorHex,
           avatarBackgroundDisplayName, avatarBackgroundHasImage, avatarBackgroundExtension, ndiSourceName,
           syphonServerName, languageRaw, updatesAutomaticChecks, vroidHubServiceBaseURL, vroidHubClientID,
           vroidHubTokenProxyBaseURL);
  // The remembered mode choices keep what of them can be used; the key goes when nothing can.
  const std::optional<nlohmann::json> storedChoices = defaults_.value(kModeChoicesKey);
  // The dereference of storedChoices below relies on altered being reported only when a value was
  // stored under the key.
  if (const RememberedModeChoices choices = RememberedModeChoices::checked(storedChoices); choices.altered) {
    replacements.push_back({kModeChoicesKey, choices.records.empty() ? std::nullopt : std::optional(choices.records)});
    name(kModeChoicesKey, *storedChoices);
  }
  if (replacements.empty()) return;
  // The values are gone once replaced, so the file as it was read goes aside first; without that copy
  // nothing is removed (the migrations still write what they always wrote).
  const std::optional<std::filesystem::path> kept = defaults_.keepAsReadCopy();
  if (!kept) {
    log::error("defaults", "settings of the wrong type read as their defaults (" + listed +
                               "); the file could not be copied aside, so they stay in it");
    storageNotice.tell(L10n::t("settings.storage.wrong_type_not_kept", defaults_.filePath().string(), listed));
    return;
  }
  // Removing the keys in one call comes only after the copy exists, because the copy is then the
  // one place that still has the old values.
  defaults_.setAll(replacements);
  log::warning("defaults", "settings of the wrong type now read as their defaults: " + listed + "; the file as it was read is " +
                               kept->string());
  storageNotice.tell(L10n::t("settings.storage.wrong_type_replaced", listed, kept->string()));
}

// Brings the stored protocol to its current spelling. With nothing stored, the resolved default is
// written out, so the key is present from the first start on. Text that already matches is left
// alone, which spares a write on later starts.
void AppPreferences::migrateLegacyOutputProtocolIfNeeded() {
  if (defaults_.contains(kRetiredSendVMCKey)) defaults_.remove(kRetiredSendVMCKey);
  const std::optional<std::string> stored = defaults_.string(outputProtocolRaw.key());
  const std::string resolved(rawValue(resolvedTrackingOutputProtocol(stored)));
  if (stored && *stored == resolved) return;
  defaults_.setString(outputProtocolRaw.key(), resolved);
}

// Reads the domain and not the settings where absence matters: visualizationModeRaw.get() would
// give "Both" for a missing key and hide that nothing was stored.
void AppPreferences::migrateUseModeIfNeeded() {
  if (!useModeRaw.get().empty()) return;
  const std::string visualization = defaults_.string(visualizationModeRaw.key()).value_or("");
  const bool captureEnabled = defaults_.boolean(virtualCameraCaptureEnabled.key()).value_or(false);
  // Only a store of a version before the use mode is migrated: a new user's mode is the wizard's to
  // ask. Every start writes the capture flag, false while no mode is set, so only a true flag or a
  // stored visualization tells of such a store.
  if (!defaults_.contains(visualizationModeRaw.key()) && !captureEnabled) return;
  // A true capture flag leads to Avatar Studio whatever the visualization, and so does any stored
  // visualization but overlay2D. With overlay2D stored and capture off nothing is applied: the
  // mode stays empty, useMode() reads it as Face Link, and chosenUseMode() still gives none.
  if (visualization != rawValue(VisualizationMode::overlay2D) || captureEnabled) {
    applyUseMode(AppUseMode::avatarStudio);
  }
}

void AppPreferences::migrateAvatarVideoDestinationIfNeeded() {
  // An older store with capture on but no destination gets the virtual camera written out as its
  // explicit choice. The sync after it runs on every start, so the flag agrees with mode and
  // destination even if the file was edited in between.
  if (!defaults_.contains(avatarVideoDestinationRaw.key()) &&
      defaults_.boolean(virtualCameraCaptureEnabled.key()).value_or(false)) {
    avatarVideoDestinationRaw = std::string(rawValue(AvatarVideoDestination::virtualCamera));
  }
  syncCaptureFlagFromDestination();
}

void AppPreferences::applyUseMode(AppUseMode mode) {
  // The mode being left keeps what the user made of it; the mode entered gets back what it was left
  // with, and only a mode never left before gets its defaults.
  // Only the modes the application has are written back, whatever the file held.
  nlohmann::json remembered = RememberedModeChoices::checked(defaults_.value(kModeChoicesKey)).records;
  const ModeChoices current{handTrackingEnabled.get(), visualizationModeRaw.get(), showBlendshapePanel.get()};
  // Must come before the lookup of the entered mode. Applying the mode that is already active then
  // finds the record just made and keeps the current choices, where a lookup made first could fall
  // back to the first-switch defaults. With hand tracking turned off in Avatar Studio, a switch to
  // Face Link records it as off under Avatar Studio, and the switch back restores it. With no
  // valid mode stored there is nothing to leave and nothing is recorded.
  if (const std::optional<AppUseMode> leaving = chosenUseMode()) remembered[std::string(rawValue(*leaving))] = current.toJSON();
  const ModeChoices firstSwitch = ModeChoices::firstSwitchInto(mode, current);
  const auto record = remembered.find(std::string(rawValue(mode)));
  // The first-switch values are also handed to fromJSON as its fallback beside the record.
  const ModeChoices next = record != remembered.end() ? ModeChoices::fromJSON(*record, firstSwitch) : firstSwitch;
  // The same condition as in syncCaptureFlagFromDestination; change both together, or the next
  // sync undoes what a switch wrote.
  const bool capture = mode == AppUseMode::avatarStudio &&
                       storedAvatarVideoDestination(avatarVideoDestinationRaw.get()) == AvatarVideoDestination::virtualCamera;
  // One write, in the order the mode's rule has always written them: a start after a failed one
  // never finds the new mode with the old mode's settings. Dudadu Zivode keeps a visualization it
  // does not change unwritten.
  using Change = platform::DefaultsDomain::Change;
  std::vector<Change> changes{{useModeRaw.key(), std::string(rawValue(mode))},
                              {handTrackingEnabled.key(), next.handTrackingEnabled}};
  if (mode == AppUseMode::avatarStudio) {
    changes.push_back({showBlendshapePanel.key(), next.showBlendshapePanel});
    if (next.visualizationModeRaw != current.visualizationModeRaw) {
      changes.push_back({visualizationModeRaw.key(), next.visualizationModeRaw});
    }
    changes.push_back({virtualCameraCaptureEnabled.key(), capture});
  } else {
    changes.push_back({virtualCameraCaptureEnabled.key(), capture});
    changes.push_back({visualizationModeRaw.key(), next.visualizationModeRaw});
    changes.push_back({showBlendshapePanel.key(), next.showBlendshapePanel});
  }
  if (!remembered.empty()) changes.push_back({kModeChoicesKey, remembered});
  defaults_.setAll(changes);
  // Emitted once after the whole batch, so a listener never reads the new mode beside settings
  // still to be written.
  signalChanged.emit();
}

// Call after a change of destination. Since useMode() reads an unset mode as Face Link, the flag
// is false until Avatar Studio is chosen, even when the destination is the virtual camera.
void AppPreferences::syncCaptureFlagFromDestination() {
  const auto destination =
      storedAvatarVideoDestination(avatarVideoDestinationRaw.get());
  virtualCameraCaptureEnabled = useMode() == AppUseMode::avatarStudio && destination == AvatarVideoDestination::virtualCamera;
}

// The destination is stored before the sync, which reads it back from the setting. On request, NDI
// and Syphon also switch the background to transparent; for the virtual camera the background mode
// is left as it was.
void AppPreferences::applyAvatarVideoDestination(AvatarVideoDestination destination, bool preferTransparentForNDI) {
  avatarVideoDestinationRaw = std::string(rawValue(destination));
  syncCaptureFlagFromDestination();
  signalChanged.emit();
  if (preferTransparentForNDI &&
      (destination == AvatarVideoDestination::ndi || destination == AvatarVideoDestination::syphon)) {
    avatarBackgroundModeRaw = std::string(rawValue(AvatarBackgroundMode::transparent));
    signalChanged.emit();
  }
  // Handlers of signalChanged run inside emit and may themselves change the mode or destination,
  // so the flag is derived again from what is stored now.
  syncCaptureFlagFromDestination();
}

void AppPreferences::requestModeWizard() {
  modeWizardTick.increment();
  // The shell sets this callback later than construction, so it may still be empty; the tick has
  // counted the request either way.
  if (presentMainWindow) presentMainWindow();
}

// Call after the installed model changes. The epoch is raised even when flag and name come out the
// same, so replacing a model with another of the same name still counts as a change. Both values
// are set before it, ready for whoever reacts to it.
void AppPreferences::refreshVRMSelection() {
  vrmHasUserModel = avatarSource_ && avatarSource_->hasUserModel();
  vrmDisplayName = avatarSource_ ? avatarSource_->modelDisplayName() : std::string("sample.vrm");
  vrmModelEpoch.increment();
}

// Text that does not parse or is not an array counts as no acceptance at all. One element that is
// not a string voids the whole list, so ["AB", 3] gives an empty set and the licenses have to be
// accepted again. Otherwise case, duplicates and empty entries fall away: ["AB", "ab", ""] gives
// just "ab".
std::set<std::string> AppPreferences::acceptedVRMLicenseHashSet() const {
  std::set<std::string> result;
  const auto parsed = json_text::parseBounded(acceptedVRMLicenseHashesJSON.get());
  if (!parsed.value || !parsed.value->is_array()) return result;
  for (const auto& element : *parsed.value) {
    if (!element.is_string()) return {};
  }
  for (const auto& element : *parsed.value) {
    const std::string hash = text::asciiLowercased(element.get<std::string>());
    if (!hash.empty()) result.insert(hash);
  }
  return result;
}

void AppPreferences::writeAcceptedVRMLicenseHashes(const std::set<std::string>& hashes) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& hash : hashes) array.push_back(hash);
  try {
    acceptedVRMLicenseHashesJSON = array.dump();
  } catch (const nlohmann::json::exception&) {
    // A hash that is not UTF-8 cannot be written; the stored list stays as it was.
  }
}

// Normalizes as acceptVRMLicense does, so " AB12 " matches a stored "ab12". A blank hash is never
// accepted; a model whose hash is missing cannot pass as licensed.
bool AppPreferences::hasAcceptedVRMLicense(const std::string& hash) const {
  const std::string normalized = trimmedLowercase(hash);
  if (normalized.empty()) return false;
  return acceptedVRMLicenseHashSet().count(normalized) > 0;
}

void AppPreferences::acceptVRMLicense(const std::string& hash, const std::string& relativePath) {
  const std::string normalized = trimmedLowercase(hash);
  if (normalized.empty()) return;
  // Reads the stored list, adds to it and writes it back whole. If the stored list was unusable
  // the set starts empty, and the new list holds this hash alone.
  auto hashes = acceptedVRMLicenseHashSet();
  hashes.insert(normalized);
  writeAcceptedVRMLicenseHashes(hashes);
  lastAcceptedVRMRelativePath = relativePath;
  signalChanged.emit();
}

AppLanguage AppPreferences::language() const {
  return enumFromRaw<AppLanguage>(languageRaw.get()).value_or(AppLanguage::system);
}

void AppPreferences::setLanguage(AppLanguage newLanguage) {
  // The lookup language changes first: observers of the stored value rebuild their texts at once.
  applyLanguageToRuntime(newLanguage);
  languageRaw = std::string(rawValue(newLanguage));
  signalChanged.emit();
}

// Sets the lookup locale and the AppleLanguages key together. The system choice clears both, so
// that no earlier fixed language outlives it. It does not touch languageRaw, which lets startup
// apply a stored choice without rewriting it.
void AppPreferences::applyLanguageToRuntime(AppLanguage runtimeLanguage) {
  if (runtimeLanguage == AppLanguage::system) {
    L10n::setOverrideLocale(std::nullopt);
    defaults_.remove(kAppleLanguagesKey);
    return;
  }
  const std::string identifier(rawValue(runtimeLanguage));
  L10n::setOverrideLocale(identifier);
  defaults_.setArray(kAppleLanguagesKey, nlohmann::json::array({identifier}));
}

// A fixed choice gives a bare language code, while the system choice may carry a region: "ja"
// against "ja_JP". Compare the language part, not the whole text.
std::string AppPreferences::interfaceLocale() const {
  switch (language()) {
    case AppLanguage::english: return "en";
    case AppLanguage::japanese: return "ja";
    case AppLanguage::system: break;
  }
  return systemLocaleIdentifier();
}

}  // namespace kanvel

/*
 * Turns the camera pane's choices into stored preferences and calls on the camera target, and the
 * target's answers into text. Mirror changes arrive through preference signals, picks and button
 * presses through direct calls. Export takes two steps: beginExport() encodes the tracker's data,
 * then finishExport() writes those bytes to the chosen place. Both steps share one error line.
 */
#include "preferences/CameraPanePresenter.h"

#include "platform/files/AtomicFile.h"
#include "settings/L10n.h"
#include "tracking/intrinsics/IntrinsicsScheduler.h"

namespace kanvel {
namespace {

constexpr const char* kMultiplicationSign = "\u00D7";

std::string fixed2(double value) { return L10n::format("%.2f", {value}); }
std::string degrees(double value) { return L10n::format("%.2f\u00B0", {value}); }

}  // namespace

// Both references are kept, so the preferences and the target must outlive the presenter.
// Intrinsics activity is passed on only after the user has asked for a re-estimate; the tracker's
// own work before that leaves the note empty.
CameraPanePresenter::CameraPanePresenter(AppPreferences& preferences, CameraPaneTarget& target)
    : preferences_(preferences), target_(target) {
  // Only changes made while the pane is shown; coming on screen applies nothing.
  connections_.emplace_back(preferences_.mirrorOverrideEnabled.signalChanged.connect([this](bool) { applyMirror(); }));
  connections_.emplace_back(preferences_.mirrorPreview.signalChanged.connect([this](bool) { applyMirror(); }));
  connections_.emplace_back(target_.signalIntrinsicsChanged.connect([this] {
    if (reestimateRequested_) signalReestimateNoteChanged.emit();
  }));
}

std::vector<CameraPanePresenter::DeviceRow> CameraPanePresenter::deviceRows() const {
  std::vector<DeviceRow> rows;
  const std::vector<CameraDeviceInfo> devices = target_.availableDevices();
  // The placeholder's empty id equals shownDeviceID() when nothing is stored and the target names
  // no device, so the picker can show this row as selected.
  if (devices.empty()) rows.push_back(DeviceRow{"", L10n::t("settings.camera.no_camera")});
  for (const CameraDeviceInfo& device : devices) {
    rows.push_back(DeviceRow{device.uniqueID, device.displayName() + "\uFF08" + device.label() + "\uFF09"});
  }
  return rows;
}

std::string CameraPanePresenter::shownDeviceID() const {
  const std::string stored = preferences_.selectedDeviceID.get();
  return stored.empty() ? target_.selectedDeviceID() : stored;
}

// The camera switches its own selection mode to manual; the pane leaves "camera.selectionMode" alone.
void CameraPanePresenter::chooseDevice(const std::string& uniqueID) {
  preferences_.selectedDeviceID = uniqueID;
  // The cached intrinsics belong to the camera being left, so they are dropped before the switch,
  // not after it.
  target_.invalidateIntrinsicsCache();
  target_.selectDevice(uniqueID);
}

// Missing or unknown text falls back to vga for display and is not written back.
CaptureResolutionPreset CameraPanePresenter::presetFromStored(std::string_view raw) {
  return enumFromRaw<CaptureResolutionPreset>(raw).value_or(CaptureResolutionPreset::vga);
}

CaptureResolutionPreset CameraPanePresenter::shownResolution() const {
  return presetFromStored(preferences_.resolutionPresetRaw.get());
}

void CameraPanePresenter::chooseResolution(CaptureResolutionPreset preset) {
  preferences_.resolutionPresetRaw = std::string(rawValue(preset));
  // Focal lengths and centre points are measured in pixels, so values for one capture size don't
  // fit another.
  target_.invalidateIntrinsicsCache();
  target_.selectResolution(preset);
}

// The size the camera really delivers, which may differ from the picked preset: 1280 and 720 give
// "1280×720".
std::string CameraPanePresenter::activeResolutionText() const {
  return std::to_string(target_.activeWidth()) + kMultiplicationSign + std::to_string(target_.activeHeight());
}

std::string CameraPanePresenter::fixedResolutionNote() const {
  // Looks at the device in use, not the stored choice, because the presets stop applying only
  // while the clip is what is actually playing.
  const std::string inUse = target_.selectedDeviceID();
  for (const CameraDeviceInfo& device : target_.availableDevices()) {
    if (device.uniqueID == inUse && device.kind == CameraDeviceKind::sampleClip) {
      return L10n::t("settings.camera.sample_clip_resolution", activeResolutionText());
    }
  }
  return {};
}

void CameraPanePresenter::requestIntrinsicsReestimate() {
  // Set before the call, so that a signalIntrinsicsChanged emitted during it already passes the
  // constructor's check. It is never cleared, so the note keeps following the tracker for as long
  // as this presenter lives.
  reestimateRequested_ = true;
  target_.requestIntrinsicsReestimate();
  signalReestimateNoteChanged.emit();
}

// The tracker answers on its own queue: until it does, the request itself is what there is to say.
std::string CameraPanePresenter::reestimateNote() const {
  if (!reestimateRequested_) return {};
  const std::string activity = target_.intrinsicsActivity();
  return activity.empty() ? L10n::t("moge.reestimate") : activity;
}

// Holds keys rather than translated words, so the lookup in L10n happens each time a source is
// shown.
const std::vector<std::pair<std::string, std::string>>& CameraPanePresenter::intrinsicsSourceKeys() {
  static const std::vector<std::pair<std::string, std::string>> keys = {
      {IntrinsicsScheduler::kFallbackSource, "settings.camera.intrinsics_source.fallback"},
      {focalis::CameraIntrinsics::kEstimateSource, "settings.camera.intrinsics_source.estimate"},
      {"pending", "settings.camera.intrinsics_source.pending"},
  };
  return keys;
}

std::string CameraPanePresenter::intrinsicsSourceText(const std::string& source) {
  for (const auto& [stored, key] : intrinsicsSourceKeys()) {
    if (source == stored) return L10n::t(key);
  }
  return source;
}

// A zero height or focal length means there is nothing to show yet; a NaN cameraFy fails the
// comparison too.
bool CameraPanePresenter::hasIntrinsics(const TrackingSnapshot& snapshot) {
  return snapshot.cameraIntrinsicsWidth >= 1 && snapshot.cameraIntrinsicsHeight >= 1 && snapshot.cameraFy > 0;
}

// CameraSettingsPane copies these values into its own rows by position and ignores the labels, so
// the order and the count of eight have to match the tables there.
std::vector<CameraPanePresenter::IntrinsicsRow> CameraPanePresenter::intrinsicsRows(const TrackingSnapshot& snapshot) {
  if (!hasIntrinsics(snapshot)) return {};
  return {
      {L10n::t("settings.camera.fov_y"), degrees(snapshot.cameraFovYDegrees)},
      {L10n::t("settings.camera.fov_x"), degrees(snapshot.cameraFovXDegrees)},
      {"fx", fixed2(snapshot.cameraFx)},
      {"fy", fixed2(snapshot.cameraFy)},
      {"cx", fixed2(snapshot.cameraCx)},
      {"cy", fixed2(snapshot.cameraCy)},
      {L10n::t("settings.camera.intrinsics_source"), intrinsicsSourceText(snapshot.cameraIntrinsicsSource)},
      {L10n::t("settings.camera.distortion"), L10n::t("settings.camera.distortion_none")},
  };
}

Result<CameraPanePresenter::ExportFile, CameraExportError> CameraPanePresenter::beginExport() {
  using R = Result<ExportFile, CameraExportError>;
  // The tracker's own snapshot decides, even when the live rows still show intrinsics.
  const std::optional<CameraIntrinsicsExportDocument> document = target_.makeExportDocument();
  if (!document) {
    setExportError(exportErrorText(CameraExportError::noIntrinsics));
    return R::failure(CameraExportError::noIntrinsics);
  }
  std::optional<std::string> bytes = document->encodeJSON();
  if (!bytes) {
    setExportError(exportErrorText(CameraExportError::encodingFailed));
    return R::failure(CameraExportError::encodingFailed);
  }
  // Clears an earlier failure as soon as new bytes are ready, before the user has chosen a file.
  setExportError("");
  return R::success(ExportFile{CameraIntrinsicsExportDocument::defaultExportFileName(target_.selectedDeviceName()),
                               std::move(*bytes)});
}

Result<void, CameraExportError> CameraPanePresenter::finishExport(const ExportFile& file,
                                                                  const std::filesystem::path& destination) {
  using R = Result<void, CameraExportError>;
  // A document the user keeps: readable by the user's other tools, not only by kanvel.
  const files::FileResult written = files::writeAtomically(destination, file.bytes, 0644);
  if (!written.ok()) {
    // Built here because exportErrorText() has no path to work with and would fill in an empty
    // one.
    setExportError(L10n::t("settings.camera.export_failed_write", destination.string()));
    return R::failure(CameraExportError::writeFailed);
  }
  setExportError("");
  return R::success();
}

std::string CameraPanePresenter::exportErrorText(CameraExportError error) {
  // Without a default case, compilers can warn when a new error is added here without words; the
  // return below covers a value outside the enum.
  switch (error) {
    case CameraExportError::noIntrinsics: return L10n::t("settings.camera.export_failed_no_intrinsics");
    case CameraExportError::encodingFailed: return L10n::t("settings.camera.export_failed_encoding");
    case CameraExportError::writeFailed: return L10n::t("settings.camera.export_failed_write", std::string());
  }
  return {};
}

void CameraPanePresenter::setExportError(std::string text) {
  // The same failure twice in a row emits nothing, and neither does a success with no error
  // showing, since the line already reads correctly.
  if (text == exportError_) return;
  exportError_ = std::move(text);
  signalExportErrorChanged.emit();
}

// Reads both settings afresh, so one method serves both signals and the target gets the pair
// together whichever of them changed.
void CameraPanePresenter::applyMirror() {
  target_.applyMirror(preferences_, preferences_.mirrorOverrideEnabled.get(), preferences_.mirrorPreview.get());
}

}  // namespace kanvel

#pragma once

#include "platform/result/Result.h"
#include "preferences/CameraPaneTarget.h"
#include "settings/AppPreferences.h"
#include "settings/ScopedConnection.h"
#include "tracking/records/TrackingSnapshot.h"

#include <filesystem>
#include <optional>
#include <sigc++/signal.h>
#include <string>
#include <vector>

namespace kanvel {

enum class CameraExportError { noIntrinsics, encodingFailed, writeFailed };

// The camera pane's rules: the device and resolution pickers, the mirror reaction while the pane is
// shown, the live intrinsics rows and the export. Every choice is stored first and then pushed to
// the camera; an export that fails says so on the pane instead of ending silently.
class CameraPanePresenter {
 public:
  struct DeviceRow {
    std::string id;
    std::string text;
    bool operator==(const DeviceRow&) const = default;
  };
  struct IntrinsicsRow {
    std::string label;
    std::string value;
    bool operator==(const IntrinsicsRow&) const = default;
  };
  // The bytes are fixed when export is pressed, not when the user confirms the file.
  struct ExportFile {
    std::string proposedName;
    std::string bytes;
    bool operator==(const ExportFile&) const = default;
  };

  CameraPanePresenter(AppPreferences& preferences, CameraPaneTarget& target);

  std::vector<DeviceRow> deviceRows() const;
  // The stored choice wins; with none stored, the device the camera picked by itself.
  std::string shownDeviceID() const;
  void chooseDevice(const std::string& uniqueID);

  static CaptureResolutionPreset presetFromStored(std::string_view raw);
  CaptureResolutionPreset shownResolution() const;
  void chooseResolution(CaptureResolutionPreset preset);
  std::string activeResolutionText() const;
  // The sample clip plays at its own size, so the presets do not apply while it is the device in use:
  // the picker then says so instead of naming a preset the picture does not have. Empty otherwise.
  std::string fixedResolutionNote() const;

  void requestIntrinsicsReestimate();
  // The re-estimate button's answer under it: empty until it is pressed, then what the tracker is
  // doing about it or how it ended (why it cannot, where no model is installed).
  std::string reestimateNote() const;

  static bool hasIntrinsics(const TrackingSnapshot& snapshot);
  // Empty while the snapshot has no intrinsics.
  static std::vector<IntrinsicsRow> intrinsicsRows(const TrackingSnapshot& snapshot);
  // Where the intrinsics in use come from, in the interface's language ("fallback" is a default
  // camera's); a source the pane does not know is shown as the tracker stores it.
  static std::string intrinsicsSourceText(const std::string& source);
  // Every source the tracker sets, with the key of its words.
  static const std::vector<std::pair<std::string, std::string>>& intrinsicsSourceKeys();

  // Each failure sets the pane's export error line; a success clears it.
  Result<ExportFile, CameraExportError> beginExport();
  Result<void, CameraExportError> finishExport(const ExportFile& file, const std::filesystem::path& destination);
  const std::string& exportErrorText() const { return exportError_; }
  static std::string exportErrorText(CameraExportError error);

  sigc::signal<void()> signalExportErrorChanged;
  sigc::signal<void()> signalReestimateNoteChanged;

 private:
  void setExportError(std::string text);
  void applyMirror();

  AppPreferences& preferences_;
  CameraPaneTarget& target_;
  std::string exportError_;
  bool reestimateRequested_ = false;
  std::vector<ScopedConnection> connections_;
};

}  // namespace kanvel

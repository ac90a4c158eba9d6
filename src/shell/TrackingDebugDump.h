#pragma once

#include "platform/result/Result.h"
#include "platform/time/Time.h"
#include "tracking/records/HandTrackingSnapshot.h"
#include "tracking/records/TrackingSnapshot.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kanvel {

enum class DebugDumpError { folderNotCreated, notFinite, writeFailed };

struct DebugDumpFailure {
  DebugDumpError kind = DebugDumpError::writeFailed;
  std::string message;  // localized, for the settings store's last-dump error
  bool operator==(const DebugDumpFailure&) const = default;
};

// One diagnostic snapshot of the tracking state in a new time-stamped folder
// (<Downloads>/kanvel-Debug/yyyyMMdd-HHmmss, local time): "tracking.json" with the schema
// "kanvel.debugDump.v1", pretty-printed with sorted keys and written atomically. Stateless.
class TrackingDebugDump {
 public:
  static constexpr const char* kSchema = "kanvel.debugDump.v1";

  // Creates the folder for `now`. A second dump within the same second gets a folder of its own
  // ("…-2", "…-3"), so it never replaces the first one's files.
  static Result<std::filesystem::path, DebugDumpFailure> makeOutputDirectory(time::WallTime now,
                                                                             const std::filesystem::path& downloads);
  static Result<std::filesystem::path, DebugDumpFailure> makeOutputDirectory(time::WallTime now);

  // The native document: 18 keys, blendshapes normalised (and sides swapped when `mirrored`), the head
  // as a quaternion, hands normalised to the image.
  static nlohmann::json nativeDocument(const TrackingSnapshot& snapshot, const HandTrackingSnapshot& hands, bool mirrored,
                                       const std::optional<std::string>& vrmPath, time::WallTime savedAt);

  // Writes the native "tracking.json" into `folder`; a value that is not a finite number fails the
  // dump and writes nothing. Answers the file's path.
  static Result<std::filesystem::path, DebugDumpFailure> writeNativeDump(const TrackingSnapshot& snapshot,
                                                                         const HandTrackingSnapshot& hands, bool mirrored,
                                                                         const std::optional<std::string>& vrmPath,
                                                                         const std::filesystem::path& folder,
                                                                         time::WallTime savedAt);

  // Writes the avatar renderer's dump: its "pngDataURL" becomes "screenshot.png" (when it decodes),
  // the rest "tracking.json", with the schema filled in when the renderer gave none as text.
  static Result<std::filesystem::path, DebugDumpFailure> writeWebVRMDump(nlohmann::json dump,
                                                                         const std::filesystem::path& folder);

  // "yyyyMMdd-HHmmss" of `now` in the system's time zone.
  static std::string folderName(time::WallTime now);
  // ISO 8601 in UTC, "2025-03-01T13:25:30Z".
  static std::string internetDateTime(time::WallTime moment);
};

}  // namespace kanvel

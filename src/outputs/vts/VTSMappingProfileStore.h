#pragma once

#include "outputs/vts/MappingRangeClipboard.h"
#include "outputs/vts/VTSMappingProfile.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kanvel::vts {

// Why a mapping file could not be written or read.
struct MappingFileError {
  enum class Kind {
    encode,   // the profile has no JSON text form
    write,    // the folder or the file could not be written
    read,     // the file could not be read
    invalid,  // the file is not JSON, or not a mapping profile
  };
  Kind kind = Kind::write;
  std::string detail;  // path and cause, for the log and the message

  // The text shown to the user.
  std::string localizedDescription() const;
  bool operator==(const MappingFileError&) const = default;
};

// One mapping file per VTube Studio model in <data directory>/vts-mappings, named from the model
// id, pretty-printed with sorted keys and ISO 8601 dates, replaced atomically. Main thread only.
class VTSMappingProfileStore {
 public:
  static constexpr std::string_view rangePasteboardType = kRangePasteboardType;

  enum class LoadStatus { loaded, missing, unreadable, undecodable, otherModel };
  struct LoadResult {
    LoadStatus status = LoadStatus::missing;
    std::optional<VTSMappingProfile> profile;  // deduplicated and normalised; only when loaded
    std::filesystem::path path;
    std::string message;  // why the file was not used
  };

  // Files in `directory`; the application uses standardDirectory().
  explicit VTSMappingProfileStore(std::filesystem::path directory = standardDirectory());

  static std::filesystem::path standardDirectory();  // <data directory>/vts-mappings

  // The folder, created on demand (a failure shows up in the read or write that follows).
  std::filesystem::path directory() const;

  // "a/b:c" -> "a_b_c.json": only "/" and ":" are replaced, so some ids share a file.
  static std::string fileName(std::string_view modelID);
  std::filesystem::path filePath(std::string_view modelID) const;

  // The stored profile of `modelID` with the reason when there is none. A file holding another
  // model's id (a colliding file name) is not that model's mapping.
  LoadResult read(std::string_view modelID, double now) const;

  // The stored profile, or none for every problem (logged, never thrown).
  std::optional<VTSMappingProfile> load(std::string_view modelID, double now) const;

  // Writes the profile deduplicated, under the current format and version; channels as they are.
  // A file in the way that is unreadable, broken or another model's is moved aside first, never
  // overwritten; when it cannot be moved nothing is written.
  std::optional<MappingFileError> save(const VTSMappingProfile& profile) const;

  // The file text the store writes, and the reading of its document (ISO 8601 dates; `now` for a
  // missing date).
  static std::optional<std::string> encode(const VTSMappingProfile& profile);
  static std::optional<VTSMappingProfile> decode(const nlohmann::json& document, double now, std::string* why = nullptr);

 private:
  std::filesystem::path directory_;
};

// Writes the profile deduplicated, under the current format and version, to a file the user chose.
std::optional<MappingFileError> writeMappingFile(const std::filesystem::path& path, const VTSMappingProfile& profile);

// Reads a mapping file the user chose: deduplicated and normalised.
struct MappingFileReading {
  std::optional<VTSMappingProfile> profile;
  std::optional<MappingFileError> error;
};
MappingFileReading readMappingFile(const std::filesystem::path& path, double now);

}  // namespace kanvel::vts

#pragma once

#include "pipeline/ExpressionMappingProfile.h"
#include "platform/files/AtomicFile.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kanvel {

// The expression-mapping files: one pretty-printed JSON document with sorted keys per profile, in
// <data directory>/expression-mappings, replaced atomically. File operations run on the caller's thread.
class ExpressionMappingProfileStore {
 public:
  enum class LoadStatus { loaded, missing, unreadable, undecodable };

  struct LoadResult {
    LoadStatus status = LoadStatus::missing;
    std::optional<ExpressionMappingProfile> profile;  // normalised; only when loaded
    std::filesystem::path path;
    std::string message;  // why reading failed, for the log
  };

  // Files in `directory`; the application uses standardDirectory().
  explicit ExpressionMappingProfileStore(std::filesystem::path directory = standardDirectory());

  static std::filesystem::path standardDirectory();  // <data directory>/expression-mappings

  // The folder; every call tries to create it (a failure shows up in the read or write that follows).
  std::filesystem::path directory() const;

  // "a/b:c" -> "a_b_c.json".
  static std::string fileName(const std::string& profileID);
  std::filesystem::path filePath(const std::string& profileID) const;

  // `now` stamps a file without "updatedAt".
  LoadResult load(const std::string& profileID, double now) const;

  // Writes the profile under the current format and version with normalised channels, atomically.
  files::FileResult save(const ExpressionMappingProfile& profile) const;

 private:
  std::filesystem::path directory_;
};

}  // namespace kanvel

#pragma once

#include "platform/files/TrustedLibrary.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kanvel {

// Why hand and pose tracking cannot run on this machine: the loader's own words, the folders it
// searched for the landmarker library (in order), the library file it found there but could not use
// (none when no folder holds one), and the model bundle that is missing or could not be opened.
struct HandTrackingUnavailability {
  std::string reason;
  std::vector<std::filesystem::path> libraryFolders;
  std::optional<std::filesystem::path> unusableLibrary;
  std::optional<std::filesystem::path> unusableModel = std::nullopt;
  // The trust rule's refusal of `unusableLibrary`, which the windows tell in the user's language
  // with the command that allows it; none when the library was refused for another reason.
  std::optional<files::RefusedFile> libraryRefused = std::nullopt;
  bool operator==(const HandTrackingUnavailability&) const = default;
};

}  // namespace kanvel

#pragma once

#include "stage/VRMModelMeta.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kanvel {

// One pending question: may this model, under these terms, be shown? Its identity is `id`: two
// prompts built from the same message are two questions.
struct VRMLicensePrompt {
  std::string id;           // a fresh random UUID
  std::string path;         // the model's path relative to the page's scheme
  std::string contentHash;  // SHA-256 of the model file as 64 lower-case hex digits; "" when unreadable
  VRMModelMeta meta;

  bool operator==(const VRMLicensePrompt&) const = default;

  // A prompt with a new id, hashing `file` (none: the file could not be found).
  static VRMLicensePrompt make(std::string path, const std::optional<std::filesystem::path>& file, VRMModelMeta meta);

  // The lower-case hex SHA-256 of a file's bytes, read in pieces; "" when it cannot be read whole.
  static std::string contentHashOf(const std::filesystem::path& file);
};

}  // namespace kanvel

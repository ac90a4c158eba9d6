#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "pipeline/emotions/EmotionPatternError.h"
#include "pipeline/emotions/EmotionPatternProfile.h"

// Where the emotion pattern lives and how its files are read and written.
namespace kanvel::EmotionPatternProfileStore {

inline constexpr const char* kFileName = "kanvel-emotion-pattern.json";

// dataDirectory()/kanvel-emotion-pattern.json. The folder is created on every call; a failure to
// create it is left to the write that follows.
std::filesystem::path fileURL();

// The whole file as bytes, or the reason it cannot be read (missing, no permission, other).
std::optional<EmotionPatternError> readFile(const std::filesystem::path& path, std::string& contents);

// Encodes `profile` in the file format and replaces `path` atomically.
std::optional<EmotionPatternError> writeProfile(const std::filesystem::path& path,
                                                const EmotionPatternProfile& profile, unsigned mode = 0600);

}  // namespace kanvel::EmotionPatternProfileStore

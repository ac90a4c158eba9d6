#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace kanvel {

// Why reading, importing, saving or exporting an emotion pattern failed.
struct EmotionPatternError {
  enum class Kind {
    fileNotFound,
    noPermission,
    unreadable,
    dataCorrupted,        // not JSON, a wrong type, a missing required key or an unknown shape
    notAnEmotionPattern,  // JSON that holds none of the emotion pattern's keys
    encodingFailed,       // the profile holds a number or text JSON cannot carry
    writeFailed,
    unreadableFileKept,   // the unreadable profile file could not be set aside, so it was not replaced
  };

  Kind kind = Kind::unreadable;
  std::filesystem::path file;
  std::string detail;  // errno text or decoding reason, for the log

  bool operator==(const EmotionPatternError&) const = default;

  // The message for the user, in the interface language.
  std::string localizedDescription() const;

  // Every string-table key the messages use.
  static std::span<const std::string_view> messageKeys();
};

}  // namespace kanvel

/*
 * Turns an error's kind and file into a message in the interface's language, through a table of
 * text keys.
 */
#include "pipeline/emotions/EmotionPatternError.h"

#include <array>

#include "settings/L10n.h"

namespace kanvel {
namespace {

// Indexed by the numeric value of kind, so the entries must follow the order of the enumerators.
constexpr std::array<std::string_view, 8> kKeys{
    "emotions.error.fileNotFound",  "emotions.error.noPermission",        "emotions.error.unreadable",
    "emotions.error.dataCorrupted", "emotions.error.notAnEmotionPattern", "emotions.error.encodingFailed",
    "emotions.error.writeFailed",   "emotions.error.unreadableFileKept",
};

}  // namespace

std::string EmotionPatternError::localizedDescription() const {
  const std::string_view key = kKeys[static_cast<size_t>(kind)];
  return L10n::t(key, file.filename().string());
}

std::span<const std::string_view> EmotionPatternError::messageKeys() { return kKeys; }

}  // namespace kanvel

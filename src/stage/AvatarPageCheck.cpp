#include "stage/AvatarPageCheck.h"

#include "settings/L10n.h"

#include <array>

namespace kanvel {

std::optional<std::filesystem::path> missingAvatarPageFile(const std::filesystem::path& webVRMFolder) {
  // The page, its script and the sample avatar it falls back to: without any of them nothing is drawn.
  static constexpr std::array<const char*, 3> kPageFiles{"index.html", "webvrm.js", "models/sample.vrm"};
  for (const char* name : kPageFiles) {
    const std::filesystem::path file = webVRMFolder / name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return file;
  }
  return std::nullopt;
}

std::string avatarPageMissingText(const std::filesystem::path& missingFile) {
  return L10n::t("stage.avatar_page_missing", missingFile.filename().string(), missingFile.parent_path().string());
}

}  // namespace kanvel

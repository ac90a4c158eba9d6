#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kanvel {

// The avatar renderer's page is generated into the resources with the application; an installation
// that lost it (a partial copy, a removed folder) would otherwise show only the web engine's error.
// Returns the first file of the page that is missing, or nothing when the page is whole.
std::optional<std::filesystem::path> missingAvatarPageFile(const std::filesystem::path& webVRMFolder);

// What the stage says in place of the avatar when the page is missing: the file and where it was looked for.
std::string avatarPageMissingText(const std::filesystem::path& missingFile);

}  // namespace kanvel

#pragma once

#include "platform/files/TrustedLibrary.h"

#include <filesystem>
#include <optional>

// The folder of the avatar page's web-process extensions: the shared-memory frame channel, without
// which rendered frames take the slower upload route. WebKit loads every module in it into the page's
// process, so the folder follows the rule of every library the application loads. The web view asks
// before it starts the page, the settings to say why frames are slower.
namespace kanvel::frame_extension {

inline constexpr const char* kFolderName = "web-extensions";

// In the application's library folder.
std::filesystem::path folder();

// The folder's check; none when there is no folder (a build without the extension).
std::optional<files::LibraryCheck> check();

// The folder as the windows name it, when the rule refused it.
std::optional<files::RefusedFile> refusal();

}  // namespace kanvel::frame_extension

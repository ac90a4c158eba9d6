#pragma once

#include <filesystem>

namespace kanvel {

// Whether the application runs as installed. The camera extension's user unit names the executable
// beside the application, and the desktop entry and the "kanvel:" links name the installed one, so a
// copy moved anywhere else would leave them pointing at nothing. Installed is what `cmake --install`
// lays out under any prefix, and what the build tree mirrors: the executable with share/kanvel and
// lib/kanvel beside its folder (files::installPrefixOf), the layout the application itself needs to
// find its resources and libraries. The main window's install banner, the wizard's set-up check and
// the camera-service install all ask this one rule.
class InstallLocation {
 public:
  static bool contains(const std::filesystem::path& executable);
  static bool containsRunningExecutable();
};

}  // namespace kanvel

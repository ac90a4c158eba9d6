#pragma once

#include <filesystem>

namespace kanvel {

// Where the application runs as installed. The camera extension's user unit names the executable
// beside the application, and the desktop entry and the "kanvel:" links name the installed one, so a
// copy moved anywhere else would leave them pointing at nothing. Supported places: the system's
// program folders (/usr, /opt, /app), the prefix this build installs to, and its build tree (the
// README's way of running a build in place). The main window's install banner and the wizard's set-up
// check both ask this one rule.
class InstallLocation {
 public:
  InstallLocation(std::filesystem::path installPrefix, std::filesystem::path buildTree);

  // This build's own prefix and build tree.
  static InstallLocation current();

  // Whether `executable` lies below one of the supported places, compared by whole path components
  // after lexical normalisation: "/usr/local2/bin/kanvel" is not below "/usr/local".
  bool contains(const std::filesystem::path& executable) const;
  // The running executable.
  bool containsRunningExecutable() const;

 private:
  static bool isBelow(const std::filesystem::path& path, const std::filesystem::path& root);

  std::filesystem::path installPrefix_;
  std::filesystem::path buildTree_;
};

}  // namespace kanvel

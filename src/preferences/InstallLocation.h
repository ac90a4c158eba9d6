#pragma once

#include <filesystem>

namespace kanvel {

// Where the application may run from for the camera extension to be registered: the extension's
// user unit names the executable beside the application, so a copy moved anywhere else would leave
// a unit pointing at nothing. The installed prefix and the build tree (a build that is run in
// place) are the two places whose layout the unit knows.
class InstallLocation {
 public:
  InstallLocation(std::filesystem::path installPrefix, std::filesystem::path buildTree);

  // This build's own prefix and build tree.
  static InstallLocation current();

  // Whether `executable` lies below the prefix or the build tree, compared by whole path components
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

#pragma once

#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kanvel::testing {

// Folders shaped as the places a kanvel executable can be run from, made under a temporary folder:
// the layout `cmake --install` writes under a prefix, the build tree (whose share/kanvel holds what the
// build generates and links to the checkout's resources), and copies that lack what an installation has beside the executable.
struct InstallLayout {
  std::string name;
  std::filesystem::path executable;
  bool installed = false;
};

inline std::vector<InstallLayout> makeInstallLayouts(const TempDir& root) {
  namespace fs = std::filesystem;
  auto executable = [](const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    return path;
  };
  auto folders = [](const fs::path& prefix, bool share, bool lib) {
    if (share) fs::create_directories(prefix / "share/kanvel");
    if (lib) fs::create_directories(prefix / "lib/kanvel");
  };
  const fs::path base = fs::canonical(root.path());
  std::vector<InstallLayout> layouts;
  folders(base / "home/.local", true, true);
  layouts.push_back({"installed under a home prefix", executable(base / "home/.local/bin/kanvel"), true});
  folders(base / "usr", true, true);
  layouts.push_back({"installed under a system prefix", executable(base / "usr/bin/kanvel"), true});
  fs::create_directories(base / "checkout/resources/strings");
  fs::create_directories(base / "checkout/build/share/kanvel/WebVRM");
  fs::create_directory_symlink(base / "checkout/resources/strings", base / "checkout/build/share/kanvel/strings");
  folders(base / "checkout/build", false, true);
  layouts.push_back({"the build tree", executable(base / "checkout/build/bin/kanvel"), true});
  layouts.push_back({"a copy elsewhere", executable(base / "Downloads/kanvel"), false});
  folders(base / "noshare", false, true);
  layouts.push_back({"a copy without resources", executable(base / "noshare/bin/kanvel"), false});
  folders(base / "nolib", true, false);
  layouts.push_back({"a copy without libraries", executable(base / "nolib/bin/kanvel"), false});
  fs::create_directories(base / "filed/share");
  std::ofstream(base / "filed/share/kanvel") << "not a folder";
  folders(base / "filed", false, true);
  layouts.push_back({"a file in place of the resources", executable(base / "filed/bin/kanvel"), false});
  layouts.push_back({"a path that climbs back", base / "home/.local/bin/../bin/kanvel", true});
  layouts.push_back({"a relative path", "home/.local/bin/kanvel", false});
  layouts.push_back({"no path", "", false});
  return layouts;
}

}  // namespace kanvel::testing

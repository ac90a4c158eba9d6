#pragma once

#include <filesystem>
#include <optional>

namespace kanvel {

// The private folder that downloaded model files wait in until the picker installs them: made with
// mkdtemp (mode 0700, an unguessable name) under $XDG_RUNTIME_DIR, else the system's temporary
// folder, on first use. A folder that has gone, or that no longer belongs to this user alone, is
// replaced by a new one. Removed with what it holds when the owner goes away.
class VRoidHubDownloadFolder {
 public:
  VRoidHubDownloadFolder() = default;
  // Under `parent` instead of the standard places (tests).
  explicit VRoidHubDownloadFolder(std::filesystem::path parent) : parent_(std::move(parent)) {}
  ~VRoidHubDownloadFolder();
  VRoidHubDownloadFolder(const VRoidHubDownloadFolder&) = delete;
  VRoidHubDownloadFolder& operator=(const VRoidHubDownloadFolder&) = delete;

  // None when no private folder can be made.
  std::optional<std::filesystem::path> ensure();

  // $XDG_RUNTIME_DIR when it is an absolute path to a folder, else g_get_tmp_dir().
  static std::filesystem::path standardParent();

 private:
  std::optional<std::filesystem::path> parent_;
  std::optional<std::filesystem::path> folder_;
};

}  // namespace kanvel

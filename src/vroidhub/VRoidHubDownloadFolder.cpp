#include "vroidhub/VRoidHubDownloadFolder.h"

#include "platform/log/Log.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kanvel {
namespace {

// Owned by this user, not a link, and closed to everyone else: anything less and another local
// user could swap or read the model file between the download and the install.
bool isPrivateFolder(const std::filesystem::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

std::filesystem::path VRoidHubDownloadFolder::standardParent() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    std::error_code ec;
    if (std::filesystem::is_directory(runtime, ec)) return runtime;
  }
  return g_get_tmp_dir();
}

std::optional<std::filesystem::path> VRoidHubDownloadFolder::ensure() {
  if (folder_ && isPrivateFolder(*folder_)) return folder_;
  folder_.reset();
  std::string pattern = ((parent_ ? *parent_ : standardParent()) / "kanvel-vroidhub-XXXXXX").string();
  if (g_mkdtemp_full(pattern.data(), 0700) == nullptr) {
    log::warning("vroidhub", "No private folder for VRoid Hub downloads under " + pattern);
    return std::nullopt;
  }
  folder_ = pattern;
  return folder_;
}

VRoidHubDownloadFolder::~VRoidHubDownloadFolder() {
  if (!folder_ || !isPrivateFolder(*folder_)) return;
  std::error_code ec;
  std::filesystem::remove_all(*folder_, ec);
}

}  // namespace kanvel

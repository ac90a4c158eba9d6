/*
 * Works out where the program's folders lie, from environment variables, the running executable's
 * place and the home directory. Nothing is cached, so each call reads its sources again. The
 * lookups for shipped files try the installed layout before the build tree's, and two of them let
 * an environment variable override both. Creating folders is left to two functions, and
 * privateTemporaryDirectory is the one lookup that calls on them, so callers of the others must
 * expect a path that may not exist.
 */
#include "platform/files/AppPaths.h"

#include "kanvel/BuildInfo.h"
#include "platform/files/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kanvel::files {
namespace {

std::filesystem::path homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  return "/";
}

// A relative value counts as unset, so the result never depends on the working folder through the
// variable.
std::filesystem::path xdgDirectory(const char* variable, const char* fallbackUnderHome) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
  return homeDirectory() / fallbackUnderHome;
}

// Reads XDG_DOWNLOAD_DIR="$HOME/Something" from user-dirs.dirs (close-on-exec, as every file we open).
std::filesystem::path downloadsFromUserDirs() {
  std::string text;
  if (!readWhole(xdgDirectory("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs", text, 64 * 1024).ok()) return {};
  std::istringstream file(text);
  std::string line;
  const std::string prefix = "XDG_DOWNLOAD_DIR=\"";
  while (std::getline(file, line)) {
    // The prefix test must come first: it rules out an empty line, on which back() would be
    // undefined.
    if (!line.starts_with(prefix) || line.back() != '"') continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    // Joined as strings, since "$HOME/Music" leaves "/Music", and path's operator/ would let that
    // absolute right side replace the home directory.
    if (value.starts_with("$HOME")) return homeDirectory().string() + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return {};
}

}  // namespace

std::filesystem::path executablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path{} : path;
}

std::filesystem::path executableDirectory() {
  const std::filesystem::path path = executablePath();
  std::error_code ec;
  return path.empty() ? std::filesystem::current_path(ec) : path.parent_path();
}

std::optional<std::filesystem::path> installPrefixOf(const std::filesystem::path& executable) {
  if (!executable.is_absolute()) return std::nullopt;
  // Purely textual, so links are not resolved: /opt/x/bin/kanvel gives /opt/x.
  const std::filesystem::path prefix = executable.lexically_normal().parent_path().parent_path();
  std::error_code ec;
  const bool laidOut = std::filesystem::is_directory(prefix / kResourcesBelowPrefix, ec) &&
                       std::filesystem::is_directory(prefix / kLibrariesBelowPrefix, ec);
  return laidOut ? std::optional(prefix) : std::nullopt;
}

std::filesystem::path resourcesDirectory() {
  if (const char* value = std::getenv("KANVEL_RESOURCES_DIR"); value != nullptr && *value != '\0') return value;
  const std::filesystem::path installed = executableDirectory().parent_path() / kResourcesBelowPrefix;
  std::error_code ec;
  // buildTreeFolders is a weak symbol whose address is null when no program defines it, so this
  // test has to precede the call below.
  if (std::filesystem::is_directory(installed, ec) || buildTreeFolders == nullptr) return installed;
  return buildTreeFolders().resources;
}

std::filesystem::path documentationDirectory() {
  const std::filesystem::path installed = executableDirectory().parent_path() / kDocumentationBelowPrefix;
  std::error_code ec;
  if (std::filesystem::is_directory(installed, ec) || buildTreeFolders == nullptr) return installed;
  return buildTreeFolders().documentation;
}

std::filesystem::path configDirectory() { return xdgDirectory("XDG_CONFIG_HOME", ".config") / "kanvel"; }

std::filesystem::path dataDirectory() { return xdgDirectory("XDG_DATA_HOME", ".local/share") / build::kApplicationID; }

std::filesystem::path earlierDataDirectory() { return xdgDirectory("XDG_DATA_HOME", ".local/share") / "kanvel"; }

std::filesystem::path webViewDataDirectory() { return dataDirectory() / "web-view"; }

std::filesystem::path webViewCacheDirectory() {
  return xdgDirectory("XDG_CACHE_HOME", ".cache") / build::kApplicationID / "web-view";
}

std::filesystem::path downloadsDirectory() {
  auto configured = downloadsFromUserDirs();
  return configured.empty() ? homeDirectory() / "Downloads" : configured;
}

std::filesystem::path runtimeDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return {};
  return std::filesystem::path(runtime) / "kanvel";
}

std::filesystem::path privateTemporaryDirectory() {
  std::filesystem::path path = runtimeDirectory();
  // The effective user id matches the owner that ensurePrivateDirectory checks, since /tmp is
  // shared and another user may already hold the name.
  if (path.empty()) path = "/tmp/kanvel-" + std::to_string(::geteuid());
  return ensurePrivateDirectory(path, OpenFolder::refuse) ? path : std::filesystem::path{};
}

bool createPrivateDirectories(const std::filesystem::path& folder, std::error_code& error) {
  error.clear();
  if (folder.empty()) return false;
  std::filesystem::path built;
  for (const auto& part : folder) {
    // Grows the path one part at a time: /a/b is tried as /, /a and /a/b, each parent before its
    // child.
    built /= part;
    if (::mkdir(built.c_str(), 0700) == 0 || errno == EEXIST) continue;
    // Saved at once, because the directory check below may overwrite errno.
    const int code = errno;
    std::error_code ignored;
    // A folder that exists may still answer otherwise (a read-only mount, one we may not write).
    if (std::filesystem::is_directory(built, ignored)) continue;
    error = std::error_code(code, std::generic_category());
    return false;
  }
  // EEXIST also comes back for a plain file, so only this check proves that the last part is a
  // folder.
  if (std::filesystem::is_directory(folder, error)) return true;
  if (!error) error = std::make_error_code(std::errc::not_a_directory);
  return false;
}

bool ensurePrivateDirectory(const std::filesystem::path& folder, OpenFolder open) {
  std::error_code ec;
  // The result can be ignored: without the parent, the mkdir below fails with something other than
  // EEXIST.
  createPrivateDirectories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // lstat looks at a link itself rather than its target, so a link fails the directory test even
  // when it points to a folder of this user.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  // Only group and other bits count here: 0750 leaves 050 and is refused, while 0500 passes
  // unchanged. The tighten case below would set both to 0700.
  if (open == OpenFolder::refuse) return (info.st_mode & 077) == 0;
  return (info.st_mode & 0777) == 0700 || ::chmod(folder.c_str(), 0700) == 0;
}

std::filesystem::path applicationLibraryDirectory() {
  if (const char* value = std::getenv("KANVEL_LIBRARY_DIR"); value != nullptr && *value != '\0') return value;
  const std::filesystem::path installed = executableDirectory().parent_path() / kLibrariesBelowPrefix;
  std::error_code ec;
  if (std::filesystem::is_directory(installed, ec) || buildTreeFolders == nullptr) return installed;
  return buildTreeFolders().libraries;
}

}  // namespace kanvel::files

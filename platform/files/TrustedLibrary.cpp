#include "platform/files/TrustedLibrary.h"

#include "platform/log/Log.h"

#include <climits>
#include <deque>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace kanvel::files {
namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows in one lookup.
constexpr int kMaximumLinks = 40;

LibraryCheck refused(LibraryRefusal refusal, fs::path offender) { return {refusal, {}, std::move(offender)}; }

bool trustedOwner(const struct stat& info, uid_t owner) { return info.st_uid == 0 || info.st_uid == owner; }

bool writableByOthers(const struct stat& info) { return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// A folder on the way: trusted, and closed to others unless it is sticky.
std::optional<LibraryRefusal> folderRefusal(const struct stat& info, uid_t owner, bool stickyAllowed) {
  if (!S_ISDIR(info.st_mode)) return LibraryRefusal::notARegularFile;
  if (!trustedOwner(info, owner)) return LibraryRefusal::untrustedOwner;
  const bool sticky = (info.st_mode & S_ISVTX) != 0;
  if (writableByOthers(info) && !(stickyAllowed && sticky)) return LibraryRefusal::writableByOthers;
  return std::nullopt;
}

std::optional<LibraryRefusal> fileRefusal(const struct stat& info, uid_t owner) {
  if (!S_ISREG(info.st_mode)) return LibraryRefusal::notARegularFile;
  if (!trustedOwner(info, owner)) return LibraryRefusal::untrustedOwner;
  if (writableByOthers(info)) return LibraryRefusal::writableByOthers;
  return std::nullopt;
}

void prepend(std::deque<fs::path>& pending, const fs::path& path) {
  std::deque<fs::path> parts;
  for (const auto& part : path.relative_path()) {
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  pending.insert(pending.begin(), parts.begin(), parts.end());
}

enum class Target { file, folder };

// Resolves the path one name at a time, so that every folder and link that takes part in finding
// the target is judged, not only the folders of the path that the links lead to.
LibraryCheck walk(const fs::path& path, uid_t owner, Target target) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec || absolute.empty()) return refused(LibraryRefusal::missing, path);

  fs::path current = "/";
  struct stat info {};
  if (::lstat("/", &info) != 0) return refused(LibraryRefusal::missing, current);
  if (auto refusal = folderRefusal(info, owner, true)) return refused(*refusal, current);

  std::deque<fs::path> pending;
  prepend(pending, absolute);
  int links = 0;
  while (!pending.empty()) {
    const fs::path name = pending.front();
    pending.pop_front();
    if (name == "..") {
      // The folder above was judged on the way down.
      current = current.parent_path();
      continue;
    }
    const fs::path next = current / name;
    if (::lstat(next.c_str(), &info) != 0) return refused(LibraryRefusal::missing, next);
    if (S_ISLNK(info.st_mode)) {
      // The link's own mode means nothing; who made it does (a sticky folder lets anyone add one).
      if (!trustedOwner(info, owner)) return refused(LibraryRefusal::untrustedOwner, next);
      if (++links > kMaximumLinks) return refused(LibraryRefusal::missing, next);
      char buffer[PATH_MAX];
      const ssize_t length = ::readlink(next.c_str(), buffer, sizeof buffer);
      if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return refused(LibraryRefusal::missing, next);
      const fs::path destination(std::string(buffer, static_cast<size_t>(length)));
      if (destination.is_absolute()) current = "/";
      prepend(pending, destination);
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      if (auto refusal = folderRefusal(info, owner, true)) return refused(*refusal, next);
    } else if (!pending.empty() || !S_ISREG(info.st_mode)) {
      return refused(LibraryRefusal::notARegularFile, next);
    }
    current = next;
  }
  // What the path ends at, by the target's own rule: the folder a loader reads whole may not take
  // entries from others even when it is sticky.
  if (::lstat(current.c_str(), &info) != 0) return refused(LibraryRefusal::missing, current);
  const auto refusal = target == Target::file ? fileRefusal(info, owner) : folderRefusal(info, owner, false);
  if (refusal) return refused(*refusal, current);
  return {std::nullopt, current, {}};
}

}  // namespace

LibraryCheck checkLibraryFile(const fs::path& path, uid_t trustedOwner) { return walk(path, trustedOwner, Target::file); }

LibraryCheck checkLibraryFile(const fs::path& path) { return checkLibraryFile(path, ::geteuid()); }

LibraryCheck checkProgramFile(const fs::path& path) {
  LibraryCheck check = checkLibraryFile(path);
  if (check.ok() && ::access(check.realPath.c_str(), X_OK) != 0) return refused(LibraryRefusal::notExecutable, check.realPath);
  return check;
}

LibraryCheck checkLibraryFolder(const fs::path& folder, uid_t trustedOwner) {
  LibraryCheck check = walk(folder, trustedOwner, Target::folder);
  if (!check.ok()) return check;
  std::error_code ec;
  fs::directory_iterator entries(check.realPath, ec);
  if (ec) return refused(LibraryRefusal::missing, check.realPath);
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    if (ec) return refused(LibraryRefusal::missing, check.realPath);
    const LibraryCheck entry = checkLibraryFile(entries->path(), trustedOwner);
    if (!entry.ok()) return entry;
  }
  return check;
}

LibraryCheck checkLibraryFolder(const fs::path& folder) { return checkLibraryFolder(folder, ::geteuid()); }

std::string describe(const LibraryCheck& check) {
  if (!check.refusal) return "trusted: " + check.realPath.string();
  const std::string where = check.offender.string();
  switch (*check.refusal) {
    case LibraryRefusal::missing: return "not found: " + where;
    case LibraryRefusal::notARegularFile: return "not a regular file or folder: " + where;
    case LibraryRefusal::untrustedOwner: return "owned by another user: " + where;
    case LibraryRefusal::writableByOthers: return "writable by other users: " + where;
    case LibraryRefusal::notExecutable: return "not executable: " + where;
  }
  return "refused: " + where;
}

void logOnce(std::string_view category, const std::string& message) {
  static std::mutex mutex;
  static std::set<std::string> logged;
  {
    std::lock_guard lock(mutex);
    if (!logged.insert(std::string(category) + '\n' + message).second) return;
  }
  log::error(category, message);
}

}  // namespace kanvel::files

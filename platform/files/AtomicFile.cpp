#include "platform/files/AtomicFile.h"

#include "platform/files/AppPaths.h"
#include "platform/files/WriteAll.h"
#include "platform/log/Log.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kanvel::files {
namespace {

FileResult failure(FileError error, const std::filesystem::path& path, int code) {
  return {error, path.string() + ": " + std::strerror(code)};
}

std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
  return text;
}

constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr size_t kTemporarySuffixLength = 6;  // mkstemp's XXXXXX

}  // namespace

bool isTemporaryFileName(std::string_view name) {
  const size_t minimum = 1 + kTemporaryInfix.size() + kTemporarySuffixLength;
  if (name.size() < minimum) return false;
  const size_t infix = name.size() - kTemporarySuffixLength - kTemporaryInfix.size();
  if (name.substr(infix, kTemporaryInfix.size()) != kTemporaryInfix) return false;
  const std::string_view suffix = name.substr(name.size() - kTemporarySuffixLength);
  return std::all_of(suffix.begin(), suffix.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

int removeStaleTemporaryFiles(const std::filesystem::path& folder, std::filesystem::file_time_type staleBefore) {
  namespace fs = std::filesystem;
  int removed = 0;
  std::error_code ec;
  // Symbolic links to folders are not followed, so only our own folders are walked.
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    if (!isTemporaryFileName(entry.path().filename().string())) continue;
    std::error_code entryError;
    if (!entry.is_regular_file(entryError) || entry.is_symlink(entryError)) continue;
    const auto modified = entry.last_write_time(entryError);
    if (entryError || modified >= staleBefore) continue;
    if (fs::remove(entry.path(), entryError)) ++removed;
  }
  return removed;
}

void removeOwnStaleTemporaryFiles() {
  const auto staleBefore = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
  for (const auto& folder : {configDirectory(), dataDirectory()}) {
    if (const int removed = removeStaleTemporaryFiles(folder, staleBefore); removed > 0) {
      log::info("files", "removed " + std::to_string(removed) + " temporary files left by interrupted writes in " +
                             folder.string());
    }
  }
}

FileResult writeAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode) {
  std::error_code ec;
  if (path.has_parent_path()) {
    createPrivateDirectories(path.parent_path(), ec);
    if (ec) return {FileError::createDirectoryFailed, path.parent_path().string() + ": " + ec.message()};
  }
  std::string temporary = path.string() + ".tmp-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return failure(FileError::openFailed, temporary, errno);
  ::fchmod(fd, mode);
  if (!writeAll(fd, contents)) {
    const int code = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return failure(FileError::writeFailed, path, code);
  }
  if (::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return failure(FileError::syncFailed, path, code);
  }
  ::close(fd);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return failure(FileError::renameFailed, path, code);
  }
  return {};
}

namespace {

NotARegularFile::Kind kindOf(mode_t mode) {
  using Kind = NotARegularFile::Kind;
  if (S_ISDIR(mode)) return Kind::directory;
  if (S_ISCHR(mode)) return Kind::characterDevice;
  if (S_ISBLK(mode)) return Kind::blockDevice;
  if (S_ISFIFO(mode)) return Kind::namedPipe;
  if (S_ISSOCK(mode)) return Kind::socket;
  return Kind::other;
}

const char* wordsFor(NotARegularFile::Kind kind) {
  using Kind = NotARegularFile::Kind;
  switch (kind) {
    case Kind::directory: return "a directory";
    case Kind::characterDevice: return "a character device";
    case Kind::blockDevice: return "a block device";
    case Kind::namedPipe: return "a named pipe";
    case Kind::socket: return "a socket";
    case Kind::other: break;
  }
  return "not a regular file";
}

}  // namespace

std::optional<NotARegularFile> lookAtNonRegularFile(const std::filesystem::path& path) {
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0 || S_ISREG(target.st_mode)) return std::nullopt;
  NotARegularFile what{kindOf(target.st_mode), std::nullopt};
  struct stat self {};
  if (::lstat(path.c_str(), &self) == 0 && S_ISLNK(self.st_mode)) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    what.linkTarget = ec ? std::filesystem::path() : real;
  }
  return what;
}

std::string describe(const NotARegularFile& what) {
  const std::string kind = wordsFor(what.kind);
  if (what.linkTarget) {
    const std::string target = what.linkTarget->empty() ? std::string("something") : what.linkTarget->string();
    return "is a link to " + target + ", " + kind + ", not a regular file";
  }
  return what.kind == NotARegularFile::Kind::directory ? "is a directory" : "is " + kind + ", not a regular file";
}

std::string whyNotARegularFile(const std::filesystem::path& path) {
  const auto what = lookAtNonRegularFile(path);
  return what ? describe(*what) : std::string();
}

std::optional<std::string> whyNoRegularFile(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    const int code = errno;
    if (code == ENOENT || code == ENOTDIR) return "there is no such file";
    if (code == ELOOP) return "it is a loop of symbolic links";
    return std::string("it cannot be looked at: ") + std::strerror(code);
  }
  if (!S_ISREG(info.st_mode)) return whyNotARegularFile(path);
  return std::nullopt;
}

FileResult readWhole(const std::filesystem::path& path, std::string& contents, std::size_t maxBytes) {
  // Looked at before it is opened: opening a pipe would wait for a writer, and a device such as
  // /dev/zero never ends.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    const int code = errno;
    // A folder on the way that is a file means the file is not there, as for a missing folder.
    return failure(code == ENOENT || code == ENOTDIR ? FileError::notFound : FileError::readFailed, path, code);
  }
  if (!S_ISREG(info.st_mode)) return {FileError::readFailed, path.string() + ": " + whyNotARegularFile(path)};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return failure(FileError::readFailed, path, errno);
  // The checks again on what was opened, which may have been replaced since.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return {FileError::readFailed, path.string() + ": is no longer a regular file"};
  }
  if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
    ::close(fd);
    return {FileError::tooLarge, path.string() + ": " + std::to_string(info.st_size) + " bytes, more than the " +
                                     std::to_string(maxBytes) + " it may hold"};
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int code = errno;
      ::close(fd);
      return failure(FileError::readFailed, path, code);
    }
    if (got == 0) break;
    // A file that grew while it was read is held to the same bound.
    if (text.size() + static_cast<std::size_t>(got) > maxBytes) {
      ::close(fd);
      return {FileError::tooLarge, path.string() + ": more than the " + std::to_string(maxBytes) + " bytes it may hold"};
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  contents = std::move(text);
  return {};
}

std::filesystem::path freeNameBeside(const std::filesystem::path& path, std::string_view why) {
  const std::string base = path.string() + "." + std::string(why) + "-" + timestamp();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    struct stat info {};
    if (::lstat(candidate.c_str(), &info) != 0 && errno == ENOENT) return candidate;
  }
  return {};
}

std::optional<std::filesystem::path> keepCopyAside(const std::filesystem::path& path, std::string_view contents,
                                                   std::string_view why) {
  std::filesystem::path target = freeNameBeside(path, why);
  if (target.empty() || !writeAtomically(target, contents).ok()) return std::nullopt;
  return target;
}

std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path) {
  std::filesystem::path target = freeNameBeside(path, "corrupt");
  if (target.empty()) return std::nullopt;
  std::error_code ec;
  std::filesystem::rename(path, target, ec);
  if (ec) return std::nullopt;
  return target;
}

}  // namespace kanvel::files

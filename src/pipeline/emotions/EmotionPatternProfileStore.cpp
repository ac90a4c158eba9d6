/*
 * Locates, reads and writes the emotion pattern file. readFile and writeProfile return none on
 * success and an EmotionPatternError otherwise, while fileURL reports no failure. Reading yields
 * raw bytes that the caller still has to decode; writing takes a profile and encodes it itself.
 */
#include "pipeline/emotions/EmotionPatternProfileStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/AppPaths.h"
#include "platform/files/AtomicFile.h"

namespace kanvel::EmotionPatternProfileStore {
namespace {

// ENOTDIR counts as missing too: when a parent of the path is a plain file, nothing can exist
// below it.
EmotionPatternError readError(const std::filesystem::path& path, int code) {
  using Kind = EmotionPatternError::Kind;
  Kind kind = Kind::unreadable;
  if (code == ENOENT || code == ENOTDIR) kind = Kind::fileNotFound;
  else if (code == EACCES || code == EPERM) kind = Kind::noPermission;
  return {kind, path, path.string() + ": " + std::strerror(code)};
}

}  // namespace

std::filesystem::path fileURL() {
  const auto folder = files::dataDirectory();
  std::error_code ignored;
  files::createPrivateDirectories(folder, ignored);
  return folder / kFileName;
}

std::optional<EmotionPatternError> readFile(const std::filesystem::path& path, std::string& contents) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return readError(path, errno);
  struct stat info {};
  // errno is saved before close, which may overwrite it.
  const int statCode = ::fstat(fd, &info) == 0 ? 0 : errno;
  if (statCode != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    // A directory is reported as EISDIR and another non-regular file as EINVAL; both end up as
    // unreadable.
    return readError(path, statCode != 0 ? statCode : S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  }
  std::string buffer;
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal has lost nothing, so it is simply repeated.
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return readError(path, code);
    }
    buffer.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  // Assigned only after the end was reached, so a failed read leaves the caller's contents
  // untouched.
  contents = std::move(buffer);
  return std::nullopt;
}

std::optional<EmotionPatternError> writeProfile(const std::filesystem::path& path,
                                                const EmotionPatternProfile& profile, unsigned mode) {
  // Encoding comes first, so a profile that cannot be encoded leaves the existing file as it is.
  const auto text = profile.toFileJSON();
  if (!text) return EmotionPatternError{EmotionPatternError::Kind::encodingFailed, path, "a value JSON cannot carry"};
  const auto result = files::writeAtomically(path, *text, mode);
  if (!result.ok()) return EmotionPatternError{EmotionPatternError::Kind::writeFailed, path, result.message};
  return std::nullopt;
}

}  // namespace kanvel::EmotionPatternProfileStore

#include "tracking/facetracker/DiagnosticsLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/SafeOpen.h"
#include "platform/files/WriteAll.h"

namespace kanvel {

namespace {

// Moves the full live file to "<name>.1", replacing an older one. The file moves by rename, so it
// keeps its private mode and owner, and a link or a hard link planted at "<name>.1" is replaced
// rather than written through. Refused when "<name>.1" is anything but a regular file of this user,
// or when the live path no longer names the open file.
bool rollOver(int fd, const std::filesystem::path& path, const std::filesystem::path& rolled) {
  struct stat opened {}, live {}, older {};
  if (fstat(fd, &opened) != 0 || lstat(path.c_str(), &live) != 0) return false;
  if (live.st_dev != opened.st_dev || live.st_ino != opened.st_ino) return false;
  if (lstat(rolled.c_str(), &older) == 0 && (!S_ISREG(older.st_mode) || older.st_uid != geteuid())) return false;
  return rename(path.c_str(), rolled.c_str()) == 0;
}

}  // namespace

DiagnosticsLogFile::DiagnosticsLogFile(std::filesystem::path path, uint64_t maximumFileBytes, Opener opener)
    : path_(std::move(path)), maximumFileBytes_(maximumFileBytes), opener_(std::move(opener)) {
  if (!opener_) opener_ = [](const std::filesystem::path& at) { return files::openPrivateFile(at, files::OpenMode::append); };
}

DiagnosticsLogFile::~DiagnosticsLogFile() { close(); }

std::filesystem::path DiagnosticsLogFile::rolledOverPath(const std::filesystem::path& path) {
  auto rolled = path;
  rolled += ".1";
  return rolled;
}

void DiagnosticsLogFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

bool DiagnosticsLogFile::ensureOpen() {
  if (fd_ >= 0) return true;
  fd_ = opener_(path_);
  if (fd_ < 0) return false;
  struct stat status {};
  size_ = fstat(fd_, &status) == 0 && status.st_size > 0 ? static_cast<uint64_t>(status.st_size) : 0;
  return true;
}

bool DiagnosticsLogFile::makeRoomFor(size_t bytes) {
  if (size_ == 0 || size_ + bytes <= maximumFileBytes_) return true;
  if (rollOver(fd_, path_, rolledOverPath(path_))) {
    close();
    return ensureOpen();
  }
  // Without a place for the history the cap still holds: the file starts over empty.
  if (ftruncate(fd_, 0) != 0) {
    close();
    return false;
  }
  size_ = 0;
  return true;
}

bool DiagnosticsLogFile::append(std::string_view line) {
  if (!ensureOpen() || !makeRoomFor(line.size())) return false;
  if (!files::writeAll(fd_, line)) {
    close();  // opened afresh for the next record
    return false;
  }
  size_ += line.size();
  return true;
}

}  // namespace kanvel

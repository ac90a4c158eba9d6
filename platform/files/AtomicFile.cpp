#include "platform/files/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kanvel::files {
namespace {

FileResult failure(FileError error, const std::filesystem::path& path, int code) {
  return {error, path.string() + ": " + std::strerror(code)};
}

bool writeAll(int fd, std::string_view contents) {
  const char* cursor = contents.data();
  size_t remaining = contents.size();
  while (remaining > 0) {
    const ssize_t written = ::write(fd, cursor, remaining);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    cursor += written;
    remaining -= static_cast<size_t>(written);
  }
  return true;
}

std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
  return text;
}

}  // namespace

FileResult writeAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return {FileError::createDirectoryFailed, path.parent_path().string() + ": " + ec.message()};
  }
  std::string temporary = path.string() + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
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

FileResult readWhole(const std::filesystem::path& path, std::string& contents) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return failure(FileError::notFound, path, ENOENT);
  if (status.type() != std::filesystem::file_type::regular) return failure(FileError::readFailed, path, EISDIR);
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return failure(FileError::readFailed, path, errno);
  std::ostringstream buffer;
  buffer << stream.rdbuf();
  if (stream.bad()) return failure(FileError::readFailed, path, errno);
  contents = buffer.str();
  return {};
}

std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path) {
  const std::string base = path.string() + ".corrupt-" + timestamp();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path target = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    std::error_code ec;
    if (std::filesystem::exists(target, ec)) continue;
    std::filesystem::rename(path, target, ec);
    if (ec) return std::nullopt;
    return target;
  }
  return std::nullopt;
}

}  // namespace kanvel::files

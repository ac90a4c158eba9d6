#include "platform/files/AtomicFile.h"

#include "platform/files/AppPaths.h"
#include "platform/files/WriteAll.h"
#include "platform/log/Log.h"

#include <algorithm>
#include <chrono>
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

#include "stage/AssetFileCopy.h"

#include <cerrno>
#include <utility>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kanvel::asset_copy {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

CopyOutcome failure(const char* what, const std::filesystem::path& path) {
  return {false, std::string(what) + " " + path.string() + ": " + std::strerror(errno)};
}

CopyOutcome copyInto(int from, int to, const std::filesystem::path& source, const ChunkWriter& writer) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n == 0) return {true, {}};
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure("cannot read", source);
    }
    if (!writer(to, buffer.data(), static_cast<std::size_t>(n))) return failure("cannot write a copy of", source);
  }
}

}  // namespace

ChunkWriter systemWriter() {
  return [](int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  };
}

CopyOutcome copyReplacing(const std::filesystem::path& source, const std::filesystem::path& target,
                          const ChunkWriter& writer) {
  FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (from.get() < 0) return failure("cannot open", source);
  std::string pattern = target.string() + ".tmp-XXXXXX";
  FileDescriptor to(::mkostemp(pattern.data(), O_CLOEXEC));
  if (to.get() < 0) return failure("cannot create", target.parent_path());
  const std::filesystem::path temporary(pattern);

  CopyOutcome outcome = copyInto(from.get(), to.get(), source, writer);
  // The user's avatar and background are theirs alone, like every file kept for them.
  if (outcome.ok && ::fchmod(to.get(), 0600) != 0) outcome = failure("cannot set the mode of", temporary);
  if (outcome.ok && ::fsync(to.get()) != 0) outcome = failure("cannot flush", temporary);
  if (outcome.ok && ::close(to.release()) != 0) outcome = failure("cannot close", temporary);
  if (outcome.ok && ::rename(temporary.c_str(), target.c_str()) != 0) outcome = failure("cannot replace", target);
  if (!outcome.ok) ::unlink(temporary.c_str());
  return outcome;
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace kanvel::asset_copy

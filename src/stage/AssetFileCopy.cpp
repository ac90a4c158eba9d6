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

TemporaryCopy copyBeside(const std::filesystem::path& source, const std::filesystem::path& target,
                         const ChunkWriter& writer) {
  FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (from.get() < 0) return {failure("cannot open", source), {}};
  std::string pattern = target.string() + ".tmp-XXXXXX";
  FileDescriptor to(::mkostemp(pattern.data(), O_CLOEXEC));
  if (to.get() < 0) return {failure("cannot create", target.parent_path()), {}};
  const std::filesystem::path temporary(pattern);

  CopyOutcome outcome = copyInto(from.get(), to.get(), source, writer);
  // The user's avatar and background are theirs alone, like every file kept for them.
  if (outcome.ok && ::fchmod(to.get(), 0600) != 0) outcome = failure("cannot set the mode of", temporary);
  if (outcome.ok && ::fsync(to.get()) != 0) outcome = failure("cannot flush", temporary);
  if (outcome.ok && ::close(to.release()) != 0) outcome = failure("cannot close", temporary);
  if (!outcome.ok) {
    ::unlink(temporary.c_str());
    return {outcome, {}};
  }
  return {outcome, temporary};
}

CopyOutcome replaceWith(const std::filesystem::path& temporary, const std::filesystem::path& target) {
  if (::rename(temporary.c_str(), target.c_str()) == 0) return {true, {}};
  const CopyOutcome outcome = failure("cannot replace", target);
  ::unlink(temporary.c_str());
  return outcome;
}

CopyOutcome copyReplacing(const std::filesystem::path& source, const std::filesystem::path& target,
                          const ChunkWriter& writer) {
  const TemporaryCopy copy = copyBeside(source, target, writer);
  if (!copy.outcome.ok) return copy.outcome;
  return replaceWith(copy.file, target);
}

CopyOutcome linkReplacing(const std::filesystem::path& file, const std::filesystem::path& link) {
  // A fresh temporary name first, renamed over `link`: the old `link` stays whole until the new one is
  // ready, and a name left by a crash is one the start-up sweep removes.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string fresh = link.string() + ".tmp-XXXXXX";
    FileDescriptor reserved(::mkostemp(fresh.data(), O_CLOEXEC));
    if (reserved.get() < 0) return failure("cannot create", link.parent_path());
    reserved.reset();
    ::unlink(fresh.c_str());
    if (::link(file.c_str(), fresh.c_str()) == 0) return replaceWith(fresh, link);
    if (errno != EEXIST) return failure("cannot link", file);
  }
  return failure("cannot link", file);
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace kanvel::asset_copy
